// The connection test on Linux: the interfaces and their addresses from getifaddrs.
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <map>

#include "platform/Network.h"

namespace platform::net {

std::vector<InterfaceInfo> ListInterfaces() {
  std::vector<InterfaceInfo> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  // getifaddrs gives an entry per address, so one interface can appear several times; the map
  // leads each name to its single element in out.
  std::map<std::string, size_t> index;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    // out.size() is the position the new element is about to take; a known name keeps its old one.
    auto [it, added] = index.try_emplace(a->ifa_name, out.size());
    if (added) out.push_back(InterfaceInfo{a->ifa_name});
    InterfaceInfo& info = out[it->second];
    info.up = info.up || (a->ifa_flags & IFF_UP);
    info.running = info.running || (a->ifa_flags & IFF_RUNNING);
    info.loopback = info.loopback || (a->ifa_flags & IFF_LOOPBACK);
    // ifa_addr may be null, and link-layer entries do not count as an address.
    if (a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6))
      info.hasAddress = true;
  }
  freeifaddrs(list);
  return out;
}

}  // namespace platform::net
