// openbox says it is ready by running its --startup command, which makes a file.
#include "WindowManager.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace wxtest {

// Starts openbox and blocks until its marker file appears, for about 20 seconds at most. m_running
// is set once here and does not follow a later end of openbox.
WindowManager::WindowManager() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/korvex-wm.XXXXXX";
  if (!mkdtemp(dir)) {
    m_error = "no scratch directory";
    return;
  }
  const std::string ready = std::string(dir) + "/ready";
  const std::string startup = "touch " + ready;
  try {
    m_wm = std::make_unique<testsupport::Process>(std::vector<std::string>{"openbox", "--sm-disable", "--startup",
                                                                           startup},
                                                  testsupport::ProcessOptions{.out = testsupport::Sink::Null,
                                                                              .err = testsupport::Sink::Null,
                                                                              .endsWithTest = true});
  } catch (const std::exception& e) {
    m_error = e.what();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // If the start threw, m_wm is null: the loop is skipped and the caught message stands. The reset
  // below ends the loop the same way.
  while (m_wm && !std::filesystem::exists(ready)) {
    if (!m_wm->Running()) {
      m_wm.reset();
      m_error = "openbox ended at once (is the openbox package installed?)";
    } else if (std::chrono::steady_clock::now() > deadline) {
      m_error = "openbox did not start managing the display";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_running = m_error.empty();
  // The marker has served its purpose once the wait is over, whichever way it ended.
  std::filesystem::remove_all(dir);
}

WindowManager::~WindowManager() = default;

}  // namespace wxtest
