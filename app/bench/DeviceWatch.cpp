#include "app/bench/DeviceWatch.h"

#include <sys/stat.h>

#include "app/start/DeviceListing.h"
#include "app/start/Options.h"
#include "platform/Drives.h"
#include "platform/SerialDevices.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

DeviceWatch::DeviceWatch(const Options& options) {
  for (const auto& port : options.ports) m_given.push_back({"serial", port, "", ""});
  for (const auto& [root, volume] : options.drives) m_given.push_back({"drive", "", root, volume});
  m_discover = m_given.empty();
}

std::vector<WatchedDevice> DeviceWatch::Present() {
  std::vector<WatchedDevice> present;
  if (!m_discover) {
    for (const auto& d : m_given) {
      const bool there = d.link == "serial" ? serialio::SerialDeviceExists(d.port) : Exists(d.volume) && Exists(d.root);
      if (there) present.push_back(d);
    }
    return present;
  }
  std::vector<serialio::SerialDevice> ports;
  std::string error;
  if (serialio::ListDetectorPortCandidates(ports, error))
    for (const auto& p : ports) present.push_back({"serial", p.path, "", ""});
  for (const auto& drive : platform::ListDriveCandidates())
    if (HasDetectorMarkerSector(drive.volume, error)) present.push_back({"drive", "", drive.root, drive.volume});
  return present;
}

std::string DeviceWatch::Describe() const {
  if (m_discover) return "every detector's serial port and drive";
  std::string text;
  for (const auto& d : m_given) text += (text.empty() ? "" : ", ") + d.Name();
  return text;
}
