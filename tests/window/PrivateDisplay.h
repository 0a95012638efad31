// A private Xvfb server for the test process: started before the toolkit opens
// its display, stopped when the tests end.
#pragma once

#include <memory>
#include <string>

#include "tests/support/Process.h"

namespace wxtest {

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number and points DISPLAY at it; on failure
  // error says why.
  bool Start(std::string& error);
  void Stop();
  ~PrivateDisplay() { Stop(); }

 private:
  std::unique_ptr<testsupport::Process> m_server;
};

}  // namespace wxtest
