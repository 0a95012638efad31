// openbox says it is ready by running its --startup command, which makes a file.
#include "WindowManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace wxtest {

WindowManager::WindowManager() {
  char dir[] = "/tmp/korvex-wm.XXXXXX";
  if (!mkdtemp(dir)) {
    m_error = "no scratch directory";
    return;
  }
  const std::string ready = std::string(dir) + "/ready";
  const std::string startup = "touch " + ready;
  // The child's output is discarded; the parent learns of its progress only through the ready file
  // and its exit.
  m_pid = fork();
  if (m_pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (m_pid > 0 && !std::filesystem::exists(ready)) {
    // WNOHANG looks without blocking. If openbox is missing, the child exits with 127 and is
    // noticed on one of the next passes, not after the full 20 seconds.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // The id has been reaped and may be reused, so it is cleared to keep the destructor from
      // signalling another process. This also ends the loop.
      m_pid = -1;
      m_error = "openbox ended at once (is the openbox package installed?)";
    } else if (std::chrono::steady_clock::now() > deadline) {
      m_error = "openbox did not start managing the display";
      // Here m_pid is kept, so the destructor still ends the openbox that was too slow.
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_running = m_error.empty();
  std::filesystem::remove_all(dir);
}

WindowManager::~WindowManager() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  waitpid(m_pid, nullptr, 0);
}

}  // namespace wxtest
