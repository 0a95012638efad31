// Finding the detector's serial port, and the identification query sent to it.
#pragma once

#include <string>

struct UpdaterConfig;
class CMycomm;

// The detector's port: the --port device while it exists, else the first
// device of the USB CDC-ACM driver; none when the command line names a drive
// and no port. False when the device list cannot be read.
bool FindPort(const UpdaterConfig& config, std::string& port);
// Clears what the port received and sends "i\r\n".
void SendQuery(CMycomm& port);
