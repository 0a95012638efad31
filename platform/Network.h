// Whether the machine has a usable network connection, asked before a download
// run makes any request (the stand-in for the system's connected-state query).
#pragma once

#include <string>
#include <vector>

namespace platform::net {

struct InterfaceInfo {
  std::string name;
  bool up = false;       // administratively up
  bool running = false;  // carrier / operational
  bool loopback = false;
  bool hasAddress = false;  // an IPv4 or IPv6 address
};

// The interfaces as the system lists them now.
std::vector<InterfaceInfo> ListInterfaces();

// True when an interface that is up and running holds an address; loopback
// interfaces count only when loopbackCounts (a local mirror on this machine).
bool AnyUsable(const std::vector<InterfaceInfo>& interfaces, bool loopbackCounts);

inline bool HasUsableConnection(bool loopbackCounts) { return AnyUsable(ListInterfaces(), loopbackCounts); }

}  // namespace platform::net
