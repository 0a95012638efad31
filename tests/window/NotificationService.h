// A private session bus with a notification service of our own on it, for the
// life of the object: the process's DBUS_SESSION_BUS_ADDRESS points at it, so
// what the window asks the desktop to show reaches the test.
#pragma once

#include <memory>
#include <string>

#include "tests/sim/DriveRig.h"

namespace wxtest {

class NotificationService {
 public:
  NotificationService();
  ~NotificationService();

  bool Ready() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }
  // Waits until a notification whose summary and body ("summary<TAB>body")
  // hold `part` was shown; false after `seconds`.
  bool WaitForNotification(const std::string& part, int seconds);
  // Every notification shown so far, one "notify<TAB>summary<TAB>body" line each.
  std::string Shown();

 private:
  std::unique_ptr<driverig::Child> m_bus, m_service;
  std::string m_error;
};

}  // namespace wxtest
