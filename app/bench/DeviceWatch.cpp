#include "app/bench/DeviceWatch.h"

#include <filesystem>

#include "app/start/DeviceListing.h"
#include "app/start/Options.h"
#include "platform/Drives.h"
#include "platform/SerialDevices.h"
#include "platform/Volume.h"

namespace {

// A given drive is there when both its root and its volume are: on Windows a
// raw volume (\\.\K:) is a device that a file look-up does not see.
bool DriveThere(const std::string& root, const std::string& volume) {
  std::error_code ec;
  return platform::VolumeExists(volume) && std::filesystem::exists(root, ec);
}

}  // namespace

DeviceWatch::DeviceWatch(const Options& options) {
  for (const auto& port : options.ports) m_given.push_back({"serial", port, "", "", true});
  for (const auto& [root, volume] : options.drives) m_given.push_back({"drive", "", root, volume, true});
  m_discover = m_given.empty();
}

std::vector<WatchedDevice> DeviceWatch::Present() {
  std::vector<WatchedDevice> present;
  if (!m_discover) {
    for (const auto& d : m_given) {
      const bool there = d.link == "serial" ? platform::serialio::SerialDeviceExists(d.port)
                                            : DriveThere(d.root, d.volume);
      if (there) present.push_back(d);
    }
    return present;
  }
  std::vector<platform::serialio::SerialDevice> ports;
  std::string error;
  if (platform::serialio::ListDetectorPortCandidates(ports, error))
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
