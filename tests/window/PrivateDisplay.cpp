// Xvfb chooses its own display number and writes it to a pipe (-displayfd),
// which leaves no race between parallel test processes.
#include "PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace wxtest {

bool PrivateDisplay::Start(std::string& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return false;
  }
  try {
    // A test process that dies without tearing down takes its server along.
    m_server = std::make_unique<testsupport::Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        testsupport::ProcessOptions{
            .out = testsupport::Sink::Null, .err = testsupport::Sink::Null, .passFd = fds[1], .endsWithTest = true});
  } catch (const std::exception& e) {
    close(fds[0]);
    close(fds[1]);
    error = e.what();
    return false;
  }
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    error = "Xvfb did not start (is the xvfb package installed?)";
    Stop();
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  return true;
}

void PrivateDisplay::Stop() { m_server.reset(); }

}  // namespace wxtest
