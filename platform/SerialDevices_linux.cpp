// Serial devices through libudev: subsystem "tty" with a parent device whose
// driver is known (virtual consoles and pseudo-terminals have none). The
// once-a-second search for the detector's port does not enumerate: a udev
// monitor says when a tty device came or went, and only then is the (narrow)
// list of USB CDC-ACM devices read again.
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/SerialDevices.h"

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

namespace {

// The CDC-ACM devices, kept up to date by hotplug events. Without a monitor
// (udev unreachable) every call enumerates, as before.
class AcmWatch {
 public:
  AcmWatch() {
    m_udev = udev_new();
    // Events come from udevd; where it does not run (a bare container), no
    // event would ever come, so every call enumerates instead.
    if (!m_udev || access("/run/udev/control", F_OK) != 0) return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) >= 0 &&
        udev_monitor_enable_receiving(m_monitor) >= 0)
      return;
    if (m_monitor) udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
  }
  ~AcmWatch() {
    if (m_monitor) udev_monitor_unref(m_monitor);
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
  // Drains the monitor; true when a tty device was added or removed since the
  // last look. With no monitor, always true.
  bool EventsArrived() {
    if (!m_monitor) return true;
    bool any = false;
    pollfd p{udev_monitor_get_fd(m_monitor), POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      udev_device* d = udev_monitor_receive_device(m_monitor);
      if (!d) break;
      any = true;
      udev_device_unref(d);
    }
    return any;
  }

  bool Enumerate(std::vector<SerialDevice>& devices, std::string& error) {
    devices.clear();
    udev_enumerate* e = udev_enumerate_new(m_udev);
    if (!e || udev_enumerate_add_match_subsystem(e, "tty") < 0 ||
        udev_enumerate_add_match_sysname(e, "ttyACM*") < 0 || udev_enumerate_scan_devices(e) < 0) {
      error = "cannot list the tty devices";
      if (e) udev_enumerate_unref(e);
      return false;
    }
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* dev = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
      if (!dev) continue;
      const char* node = udev_device_get_devnode(dev);
      std::string driver = DriverOf(dev);
      if (node && driver == kDetectorDriver) devices.push_back({node, driver});
      udev_device_unref(dev);
    }
    udev_enumerate_unref(e);
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return PathBefore(a.path, b.path); });
    return true;
  }

  std::mutex m_mutex;
  udev* m_udev = nullptr;
  udev_monitor* m_monitor = nullptr;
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

}  // namespace serialio
