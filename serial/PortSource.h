// Where a serial worker takes the port of the current connection from. The
// worker holds the port it was given for its whole run, so the port object
// outlives an unplug that happens meanwhile.
#pragma once

#include <memory>

class CMycomm;

class PortSource {
 public:
  // The current port, or nothing when no detector is connected.
  virtual std::shared_ptr<CMycomm> PortForWorker() = 0;

 protected:
  ~PortSource() = default;
};
