#include "app/console/SignalEnding.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "platform/Log.h"

namespace {
constexpr std::chrono::milliseconds kSayingBound{300};
}  // namespace

std::string SignalWord(int signal) { return platform::SignalWatch::Word(signal); }

SignalEnding::SignalEnding(const char* program, std::chrono::milliseconds grace)
    : m_program(program), m_grace(grace), m_watch([this] { OnSignal(); }) {}

void SignalEnding::RunStarts(std::function<void()> endRun) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_endRun = std::move(endRun);
  m_phase = Phase::Running;
}

void SignalEnding::RunEnded() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phase = Phase::Ended;
  }
  m_ended.notify_all();
}

void SignalEnding::OnSignal() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_phase == Phase::Ended) return;
  if (m_phase == Phase::Starting) EndNow("");
  m_endRun();
  if (m_ended.wait_for(lock, m_grace, [this] { return m_phase == Phase::Ended; })) return;
  EndNow(" (the run did not stop within " + std::to_string(m_grace.count()) + " ms: a device, file or server held it)");
}

// Said and logged like the run's own end, on a thread of its own and for a
// short while only: an output or a log that takes nothing more (a pipe nobody
// reads) may be what holds the run, and must not hold its end too.
void SignalEnding::EndNow(const std::string& why) {
  const int signal = Received();
  const std::string text = SignalWord(signal) + why;
  auto said = std::make_shared<std::promise<void>>();
  std::thread([program = std::string(m_program), text, said] {
    platform::log::Info("update", "result: " + text);
    platform::log::CloseSupportLog();
    std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
    said->set_value();
  }).detach();
  said->get_future().wait_for(kSayingBound);
  std::_Exit(128 + signal);
}
