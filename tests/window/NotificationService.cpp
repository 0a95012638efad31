#include "NotificationService.h"

#include <cstdlib>
#include <sstream>

namespace wxtest {

NotificationService::NotificationService() {
#ifndef KORVEX_FAKE_NOTIFICATIONS
  m_error = "built without gio: no notification service for the test";
#else
  m_bus = std::make_unique<driverig::Child>(
      std::vector<std::string>{"/usr/bin/env", "dbus-daemon", "--session", "--nofork", "--print-address=1"});
  if (!m_bus->WaitForOutput("unix:", 20)) {
    m_error = "dbus-daemon gave no address (is the dbus-daemon package installed?): " + m_bus->Output();
    return;
  }
  std::istringstream lines(m_bus->Output());
  std::string line, address;
  while (std::getline(lines, line))
    if (line.rfind("unix:", 0) == 0) address = line;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  m_service = std::make_unique<driverig::Child>(std::vector<std::string>{KORVEX_FAKE_NOTIFICATIONS});
  if (!m_service->WaitForOutput("ready\n", 20)) m_error = "the notification service did not start: " + m_service->Output();
#endif
}

NotificationService::~NotificationService() {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  m_service.reset();
  m_bus.reset();
}

bool NotificationService::WaitForNotification(const std::string& part, int seconds) {
  return m_service && m_service->WaitForOutput(part, seconds) &&
         m_service->Output().find("notify\t") != std::string::npos;
}

std::string NotificationService::Shown() {
  if (!m_service) return "";
  m_service->WaitForOutput("\x01", 1);  // takes what has come within a second
  std::string shown;
  std::istringstream lines(m_service->Output());
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("notify\t", 0) == 0) shown += line + "\n";
  return shown;
}

}  // namespace wxtest
