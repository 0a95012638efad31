#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/StationInfo.h"

namespace platform {

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string UserDataFolder(std::string& error) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
  else {
    error = "neither XDG_DATA_HOME nor HOME is set";
    return "";
  }
  const std::string folder = base + "/korvex-updater";
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder + ": " + std::strerror(errno);
    return "";
  }
  return folder;
}

std::string UsbPathOf(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) return "";
  udev* u = udev_new();
  if (!u) return "";
  std::string path;
  if (udev_device* d = udev_device_new_from_devnum(u, S_ISCHR(st.st_mode) ? 'c' : 'b', st.st_rdev)) {
    if (const char* p = udev_device_get_property_value(d, "ID_PATH")) path = p;
    udev_device_unref(d);
  }
  udev_unref(u);
  return path;
}

}  // namespace platform
