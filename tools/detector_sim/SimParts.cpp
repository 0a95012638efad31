// The list of the virtual detector's conversation parts. A new part of the
// conversation is one more line here (and its options in sim_options).
#include "SimParts.h"

#include "IdentificationPart.h"
#include "LoadingExchange.h"

std::vector<std::unique_ptr<PeerPart>> BuildPeerParts(const SimOptions& options, DetectorIdentity& identity,
                                                      SimControl& control) {
  std::vector<std::unique_ptr<PeerPart>> parts;
  parts.push_back(std::make_unique<IdentificationPart>(options, identity, control));
  parts.push_back(std::make_unique<LoadingExchange>(options.loading, &identity, &control));
  return parts;
}
