#include "NotificationService.h"

#include <gio/gio.h>

#include <cstdlib>
#include <sstream>

namespace wxtest {

namespace {

// One session bus for the whole test process: the toolkit keeps its
// connection to the first bus it met, and ends the process when that bus goes
// away (GDBus's exit-on-close), so the bus outlives every test.
class SessionBus {
 public:
  SessionBus() {
    m_daemon = std::make_unique<driverig::Child>(
        std::vector<std::string>{"/usr/bin/env", "dbus-daemon", "--session", "--nofork", "--print-address=1"});
    if (!m_daemon->WaitForOutput("unix:", 20)) {
      m_error = "dbus-daemon gave no address (is the dbus-daemon package installed?): " + m_daemon->Output();
      return;
    }
    std::istringstream lines(m_daemon->Output());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("unix:", 0) == 0) m_address = line;
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
  }
  ~SessionBus() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
    m_daemon.reset();
  }
  const std::string& Error() const { return m_error; }

 private:
  std::unique_ptr<driverig::Child> m_daemon;
  std::string m_address, m_error;
};

}  // namespace

NotificationService::NotificationService() {
#ifndef KORVEX_FAKE_NOTIFICATIONS
  m_error = "built without gio: no notification service for the test";
#else
  static SessionBus bus;
  m_error = bus.Error();
  if (!m_error.empty()) return;
  m_service = std::make_unique<driverig::Child>(std::vector<std::string>{KORVEX_FAKE_NOTIFICATIONS});
  if (!m_service->WaitForOutput("ready\n", 20))
    m_error = "the notification service did not start: " + m_service->Output();
#endif
}

NotificationService::~NotificationService() = default;

bool NotificationService::WaitForNotification(const std::string& part, int seconds) {
  return m_service && m_service->WaitForOutput(part, seconds);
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
