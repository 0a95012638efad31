// Serial devices through libudev: subsystem "tty" with a parent device whose
// driver is known (virtual consoles and pseudo-terminals have none).
#include <libudev.h>

#include <algorithm>

#include "platform/serial_devices.h"

namespace serialio {
namespace {

// The driver of the nearest ancestor that has one (for ttyACM: the USB interface).
std::string DriverOf(udev_device* dev) {
  for (udev_device* d = udev_device_get_parent(dev); d; d = udev_device_get_parent(d)) {
    if (const char* driver = udev_device_get_driver(d)) return driver;
  }
  return {};
}

// ttyACM2 before ttyACM10: names compare by their text, then by their number.
bool PathBefore(const std::string& a, const std::string& b) {
  auto split = [](const std::string& p) {
    size_t i = p.size();
    while (i > 0 && p[i - 1] >= '0' && p[i - 1] <= '9') --i;
    return std::make_pair(p.substr(0, i), i < p.size() ? std::stoul(p.substr(i)) : 0ul);
  };
  return split(a) < split(b);
}

}  // namespace

bool ListSerialDevices(std::vector<SerialDevice>& devices, std::string& error) {
  devices.clear();
  udev* u = udev_new();
  if (!u) {
    error = "cannot reach udev";
    return false;
  }
  udev_enumerate* e = udev_enumerate_new(u);
  if (!e || udev_enumerate_add_match_subsystem(e, "tty") < 0 || udev_enumerate_scan_devices(e) < 0) {
    error = "cannot list the tty devices";
    if (e) udev_enumerate_unref(e);
    udev_unref(u);
    return false;
  }
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
    udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
    if (!dev) continue;
    const char* node = udev_device_get_devnode(dev);
    std::string driver = DriverOf(dev);
    if (node && !driver.empty()) devices.push_back({node, driver});
    udev_device_unref(dev);
  }
  udev_enumerate_unref(e);
  udev_unref(u);
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return PathBefore(a.path, b.path); });
  return true;
}

std::string FindDetectorPort(const std::vector<SerialDevice>& devices) {
  for (const auto& d : devices)
    if (d.driver == kDetectorDriver) return d.path;
  return {};
}

}  // namespace serialio
