// The conversation parts of the virtual detector, built in one place, and the
// few things the parts may ask of the serving loop.
#pragma once

#include <memory>
#include <vector>

#include "PeerPart.h"
#include "SimOptions.h"

std::vector<std::unique_ptr<PeerPart>> BuildPeerParts(const SimOptions& options, DetectorIdentity& identity,
                                                      SimControl& control);
