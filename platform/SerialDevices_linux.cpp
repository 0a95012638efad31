// Serial devices through libudev: subsystem "tty" with a parent device whose
// driver is known (virtual consoles and pseudo-terminals have none). The
// once-a-second search for the detector's port does not enumerate: a udev
// monitor says when a tty device came or went, and only then is the (narrow)
// list of USB CDC-ACM devices read again.
#include <libudev.h>

#include <algorithm>
#include <mutex>

#include "platform/SerialDevices.h"
#include "platform/UdevMonitor_linux.h"

namespace platform::serialio {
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

// The tty devices whose name matches `sysname` (all when null) and whose
// driver is `onlyDriver` (any known driver when null), sorted by path.
bool EnumerateTty(udev* u, const char* sysname, const char* onlyDriver, std::vector<SerialDevice>& devices,
                  std::string& error) {
  devices.clear();
  udev_enumerate* e = udev_enumerate_new(u);
  if (!e || udev_enumerate_add_match_subsystem(e, "tty") < 0 ||
      (sysname && udev_enumerate_add_match_sysname(e, sysname) < 0) || udev_enumerate_scan_devices(e) < 0) {
    error = "cannot list the tty devices";
    if (e) udev_enumerate_unref(e);
    return false;
  }
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
    udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
    if (!dev) continue;
    const char* node = udev_device_get_devnode(dev);
    std::string driver = DriverOf(dev);
    if (node && (onlyDriver ? driver == onlyDriver : !driver.empty())) devices.push_back({node, driver});
    udev_device_unref(dev);
  }
  udev_enumerate_unref(e);
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return PathBefore(a.path, b.path); });
  return true;
}

}  // namespace

bool ListSerialDevices(std::vector<SerialDevice>& devices, std::string& error) {
  devices.clear();
  udev* u = udev_new();
  if (!u) {
    error = "cannot reach udev";
    return false;
  }
  const bool listed = EnumerateTty(u, nullptr, nullptr, devices, error);
  udev_unref(u);
  return listed;
}

namespace {

// The CDC-ACM devices, kept up to date by hotplug events. Without a monitor
// (udev unreachable) every call enumerates, as before.
class AcmWatch {
 public:
  AcmWatch() : m_udev(udev_new()), m_events("tty") {}
  ~AcmWatch() {
    if (m_udev) udev_unref(m_udev);
  }

  bool List(std::vector<SerialDevice>& devices, std::string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_udev) {
      error = "cannot reach udev";
      return false;
    }
    if (EventsArrived() || !m_valid) {
      m_valid = Enumerate(m_devices, error);
      if (!m_valid) return false;
    }
    devices = m_devices;
    return true;
  }

 private:
  // True when a tty device was added or removed since the last look. With no
  // monitor, always true.
  bool EventsArrived() { return !m_events.Active() || m_events.Drain(); }

  bool Enumerate(std::vector<SerialDevice>& devices, std::string& error) {
    return EnumerateTty(m_udev, "ttyACM*", kDetectorDriver, devices, error);
  }

  std::mutex m_mutex;
  udev* m_udev;
  platform::UdevMonitor m_events;
  std::vector<SerialDevice> m_devices;
  bool m_valid = false;
};

}  // namespace

bool ListDetectorPortCandidates(std::vector<SerialDevice>& devices, std::string& error) {
  static AcmWatch watch;
  return watch.List(devices, error);
}

std::string FindDetectorPort(const std::vector<SerialDevice>& devices) {
  for (const auto& d : devices)
    if (d.driver == kDetectorDriver) return d.path;
  return {};
}

}  // namespace platform::serialio
