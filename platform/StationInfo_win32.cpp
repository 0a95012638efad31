#include <windows.h>

#include <cstdlib>

#include "platform/StationInfo.h"
#include "platform/SystemMessage_win32.h"

namespace platform {

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "";
  return std::string(name, size);
}

std::string UserDataFolder(std::string& error) {
  const char* local = std::getenv("LOCALAPPDATA");
  if (!local || !*local) {
    error = "LOCALAPPDATA is not set";
    return "";
  }
  const std::string folder = std::string(local) + "\\korvex-updater";
  // The user's own profile folder: made with its default rights, which are this user's.
  if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    error = folder + ": " + SystemMessage(GetLastError());
    return "";
  }
  return folder;
}

// The hub slot of a COM port is in the device tree (SetupAPI), which the bench
// does not read on Windows yet: none is given.
std::string UsbPathOf(const std::string&) { return ""; }

}  // namespace platform
