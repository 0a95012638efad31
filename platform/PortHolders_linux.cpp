// Who holds a device, from /proc: the processes with a descriptor on it, and
// among them those whose descriptor carries a lock (fdinfo's "lock:" lines).
// Processes of other users are not readable to an ordinary user: then the
// list may be empty although the device is held.
#include "platform/PortHolders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace platform::serialio {

namespace {

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The program's whole name: the kernel's comm is cut at 15 characters, so the
// first argument's base name, or the executable's, is taken when it starts
// with comm (a program that rewrites its arguments, "sshd: user", does not).
std::string ProgramName(const std::filesystem::path& proc) {
  std::string comm;
  std::getline(std::ifstream(proc / "comm"), comm);
  std::string argument;
  std::getline(std::ifstream(proc / "cmdline"), argument, '\0');
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink(proc / "exe", ec).string();
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  for (const std::string& whole : {BaseName(argument), ec ? std::string() : BaseName(exe)})
    if (!comm.empty() && whole.size() > comm.size() && whole.rfind(comm, 0) == 0) return whole;
  return comm;
}

}  // namespace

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
      holder.name = ProgramName(proc->path());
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

}  // namespace platform::serialio
