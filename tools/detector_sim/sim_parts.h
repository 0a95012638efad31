// The conversation parts of the virtual detector, built in one place, and the
// few things the parts may ask of the serving loop.
#pragma once

#include <memory>
#include <vector>

#include "peer_part.h"
#include "sim_options.h"

// Requests from the parts to the serving loop (used on the loop's thread only).
struct SimControl {
  bool vanish = false;  // close the terminal once the pending answer is sent
};

std::vector<std::unique_ptr<PeerPart>> BuildPeerParts(const SimOptions& options, DetectorIdentity& identity,
                                                      SimControl& control);
