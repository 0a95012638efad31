// A window manager (openbox) on the test's display, for the tests that need the
// picture a person sees: title bars, and the focus moved between windows as a
// desktop moves it. Started for the life of the object.
#pragma once

#include <memory>
#include <string>

#include "tests/support/Process.h"

namespace wxtest {

class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // True once the window manager has started managing the display.
  bool Running() const { return m_running; }
  const std::string& Error() const { return m_error; }

 private:
  std::unique_ptr<testsupport::Process> m_wm;
  bool m_running = false;
  std::string m_error;
};

}  // namespace wxtest
