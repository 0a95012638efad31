// The other programs that hold a serial device, for saying who keeps the
// detector's port from us. Where the system tells (Linux: /proc); elsewhere
// the list is empty.
#pragma once

#include <string>
#include <vector>

namespace platform::serialio {

struct PortHolder {
  std::string name;  // the program's name, as the system gives it
  std::string pid;
};

// The processes other than this one that have `device` open; when some of
// them hold a lock on it, only those (they are the ones that keep it from us).
std::vector<PortHolder> PortHolders(const std::string& device);

}  // namespace platform::serialio
