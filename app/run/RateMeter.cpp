#include "app/run/RateMeter.h"

namespace {
constexpr auto kWindow = std::chrono::seconds(5);
constexpr auto kFirstShown = std::chrono::seconds(1);
}  // namespace

void RateMeter::Sample(const std::string& what, uint64_t bytes, Clock::time_point now) {
  if (what != m_what || (!m_samples.empty() && bytes < m_samples.back().second)) {
    m_what = what;
    m_samples.clear();
  }
  m_samples.emplace_back(now, bytes);
  // The oldest sample kept is the newest one at or before the window's start.
  while (m_samples.size() > 2 && m_samples[1].first <= now - kWindow) m_samples.pop_front();
  const auto span = now - m_samples.front().first;
  m_seconds = std::chrono::duration<double>(span).count();
  m_rate = what.empty() || span < kFirstShown ? 0 : static_cast<double>(bytes - m_samples.front().second) / m_seconds;
}
