// The rule of the connection test, the same on every system: the lists of
// interfaces differ, what makes one usable does not.
#include "platform/Network.h"

namespace platform::net {

bool AnyUsable(const std::vector<InterfaceInfo>& interfaces, bool loopbackCounts) {
  for (const InterfaceInfo& i : interfaces) {
    if (!i.up || !i.running || !i.hasAddress) continue;
    if (i.loopback && !loopbackCounts) continue;
    return true;
  }
  return false;
}

}  // namespace platform::net
