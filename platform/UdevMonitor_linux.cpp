#include "platform/UdevMonitor_linux.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

UdevMonitor::UdevMonitor(const char* subsystem) {
  if (access("/run/udev/control", F_OK) != 0) return;
  m_udev = udev_new();
  if (!m_udev) return;
  m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
  if (m_monitor && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, subsystem, nullptr) >= 0 &&
      udev_monitor_enable_receiving(m_monitor) >= 0)
    return;
  if (m_monitor) udev_monitor_unref(m_monitor);
  m_monitor = nullptr;
}

UdevMonitor::~UdevMonitor() {
  if (m_monitor) udev_monitor_unref(m_monitor);
  if (m_udev) udev_unref(m_udev);
}

bool UdevMonitor::Drain() {
  if (!m_monitor) return false;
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

}  // namespace platform
