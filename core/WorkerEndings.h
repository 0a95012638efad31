// The successful endings that the serial and the drive workers share: each
// shows its box first, then publishes the final state, and only then offers
// DOWNLOAD again, so that a click on it finds the run over.
#pragma once

#include <string>

class WorkerHost;

// Every update file is loaded: "Updating OK", the held files stay (state 3).
void EndUpdateLoaded(WorkerHost& host);
// The detector took its serial number: `boxText` is shown, and the load waits
// for the detector's next identification to report the number (DOWNLOAD is
// offered once it does).
void EndSerialNumberLoaded(WorkerHost& host, const std::string& boxText);
