// Who holds a device, from /proc: the processes with a descriptor on it, and
// among them those whose descriptor carries a lock (fdinfo's "lock:" lines).
// Processes of other users are not readable to an ordinary user: then the
// list may be empty although the device is held.
#include "platform/PortHolders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace serialio {

std::vector<PortHolder> PortHolders(const std::string& device) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return {};
  const std::string self = fs::read_symlink("/proc/self", ec).string();
  std::vector<PortHolder> open, locking;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    if (pid == self || pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(proc->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError) != target || linkError) continue;
      PortHolder holder;
      holder.pid = pid;
      std::ifstream(proc->path() / "comm") >> holder.name;
      bool locks = false;
      std::ifstream info(proc->path() / "fdinfo" / fd->path().filename());
      for (std::string line; std::getline(info, line);)
        if (line.rfind("lock:", 0) == 0) locks = true;
      (locks ? locking : open).push_back(holder);
      break;
    }
  }
  return locking.empty() ? open : locking;
}

}  // namespace serialio
