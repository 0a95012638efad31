// A udev monitor of one subsystem, which tells whether a device of it came or
// went since the last look, so that a once-a-second list need not be made
// anew each time. It is opened only where udevd runs: without udevd no event
// would ever come, and the caller looks at the system itself at every call.
#pragma once

struct udev;
struct udev_monitor;

namespace platform {

class UdevMonitor {
 public:
  explicit UdevMonitor(const char* subsystem);
  ~UdevMonitor();
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  // False when there is no monitor (no udevd, or it could not be opened).
  bool Active() const { return m_monitor != nullptr; }
  // Takes in every event waiting, without waiting; true when there was one.
  bool Drain();

 private:
  udev* m_udev = nullptr;
  udev_monitor* m_monitor = nullptr;
};

}  // namespace platform
