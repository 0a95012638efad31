// What Ctrl-C and SIGTERM do to the console front end, from its first line on:
// before the run they end the program at once (nothing has reached a detector
// yet); during the run they end it as EXIT does, and should it not have ended
// within the grace period (something on the outside holds it: a device, a file,
// a server), they end the program themselves; after the run they change nothing.
// The status is 130 for Ctrl-C and 143 for SIGTERM either way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "platform/SignalWatch.h"

class SignalEnding {
 public:
  SignalEnding(const char* program, std::chrono::milliseconds grace);
  SignalEnding(const SignalEnding&) = delete;
  SignalEnding& operator=(const SignalEnding&) = delete;

  // From now on a signal calls `endRun` (on the watch's thread).
  void RunStarts(std::function<void()> endRun);
  // The run is over: a signal from now on changes nothing.
  void RunEnded();
  // The signal that arrived (SIGINT or SIGTERM), or 0.
  int Received() const { return m_watch.Received(); }

 private:
  enum class Phase { Starting, Running, Ended };
  void OnSignal();
  [[noreturn]] void EndNow(const std::string& why);

  const char* m_program;
  const std::chrono::milliseconds m_grace;
  std::mutex m_mutex;
  std::condition_variable m_ended;
  Phase m_phase = Phase::Starting;
  std::function<void()> m_endRun;
  platform::SignalWatch m_watch;  // last: its thread uses the members above
};

// "interrupted" for SIGINT, "terminated" for SIGTERM, "hung up" for SIGHUP.
std::string SignalWord(int signal);
