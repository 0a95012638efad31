// Bytes per second over the last few seconds of one file: a transfer whose
// progress moves in steps (a percent of a file at a time) shows a steady figure.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // A sample of `what` (the file in progress) at `now`; the rate starts again
  // when `what` changes or the bytes go back.
  void Sample(const std::string& what, uint64_t bytes, Clock::time_point now);
  // 0 until it has been measured for a second.
  double Rate() const { return m_rate; }
  // How long the rate is measured over.
  double Seconds() const { return m_seconds; }

 private:
  std::string m_what;
  std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;
  double m_rate = 0;
  double m_seconds = 0;
};
