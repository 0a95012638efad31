// A private Xvfb server for the test process: started before the toolkit opens
// its display, stopped when the tests end.
#pragma once

#include <string>

namespace wxtest {

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number and points DISPLAY at it; on failure
  // error says why.
  bool Start(std::string& error);
  void Stop();
  ~PrivateDisplay() { Stop(); }

 private:
  int m_pid = -1;
};

}  // namespace wxtest
