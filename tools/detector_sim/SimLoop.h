// The serving loop: reads what the updater sends on the master end, offers it
// to the conversation parts, writes their answers, and ends on a stop request
// or when a part asks the detector to vanish.
#pragma once

#include <memory>
#include <vector>

#include "PeerPart.h"
#include "SimOptions.h"
#include "SimParts.h"

enum class SimEnd { Stopped, Vanished, Failed };

// stopFd: becomes readable when the simulator is asked to stop (signals).
SimEnd ServeDetector(int masterFd, int stopFd, const SimOptions& options, std::vector<std::unique_ptr<PeerPart>>& parts,
                     SimControl& control);
