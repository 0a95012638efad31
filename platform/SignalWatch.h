// Ctrl-C, SIGTERM and a hang-up (SIGHUP: the terminal or the SSH session
// closed) for the console front end, taken by a thread of their own
// with sigwait: no handler runs inside another thread, so nothing is shared
// with a signal context. Block() must run before any other thread starts, so
// that every thread inherits the mask.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <thread>

namespace platform {

class SignalWatch {
 public:
  static void Block();
  // Runs `onSignal` (on the watch's thread) at the first SIGINT or SIGTERM.
  explicit SignalWatch(std::function<void()> onSignal);
  // Ends the watch; the signal seen, if any, stays readable.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The signal that arrived (SIGINT, SIGTERM or SIGHUP), or 0.
  int Received() const { return m_signal.load(std::memory_order_acquire); }
  // What a signal did to the run, in a word: "interrupted", "terminated", "hung up".
  static const char* Word(int signal);

 private:
  std::atomic<int> m_signal{0};
  std::thread m_thread;
};

}  // namespace platform
