// A thread that runs calls handed to it from other threads, one at a time, in
// order: the window's thread, which owns the dialog's members. A serial port
// delivers its notifications there.
#pragma once

#include <functional>

class OwnerThread {
 public:
  // Runs fn on the owner's thread and returns when it has run. On that thread
  // it runs at once. Returns false (and runs nothing) once the owner is closing.
  virtual bool CallOnWindowThread(const std::function<void()>& fn) = 0;

 protected:
  virtual ~OwnerThread() = default;
};
