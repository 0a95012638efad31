// A notification service of our own, for the life of the object, on a private
// session bus that the process's DBUS_SESSION_BUS_ADDRESS points at: what the
// window asks the desktop to show reaches the test.
#pragma once

#include <memory>
#include <string>

#include "tests/sim/DriveRig.h"

namespace wxtest {

class NotificationService {
 public:
  NotificationService();
  ~NotificationService();  // the bus stays for the process's other tests

  bool Ready() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }
  // Waits until a notification whose summary and body ("summary<TAB>body")
  // hold `part` was shown; false after `seconds`.
  bool WaitForNotification(const std::string& part, int seconds);
  // Every notification shown so far, one "notify<TAB>summary<TAB>body" line each.
  std::string Shown();

 private:
  std::unique_ptr<driverig::Child> m_service;
  std::string m_error;
};

}  // namespace wxtest
