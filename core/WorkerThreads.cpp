/*
 * Runs worker bodies on their own threads and lets them sleep until shared state changes or
 * shutdown begins. Each wait reads m_changes, then tests its condition, then sleeps only while the
 * counter still has that value; NotifyStateChanged raises the counter, so a change falling between
 * test and sleep ends the sleep at once. StopAll sets the shutdown flag before it notifies, and
 * joins last.
 */
#include "core/WorkerThreads.h"

#include <memory>

#include "platform/WakeWord.h"

namespace {
constexpr std::chrono::milliseconds kRecheck{5};
}

WorkerThreads::~WorkerThreads() { StopAll(); }

void WorkerThreads::Start(std::function<void()> body) {
  ReapFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(m_listMutex);
  // The done flag is set after body returns, so ReapFinished joins only threads that are about to
  // end. An exception leaving body would terminate the process.
  m_workers.push_back({std::thread([body = std::move(body), done] {
                         body();
                         done->store(true);
                       }),
                       done});
}

void WorkerThreads::StopAll() {
  m_shutdown.store(true, std::memory_order_release);
  NotifyStateChanged();
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(m_listMutex);
    // Taking the list out lets the joins run without the lock, because a worker still inside Start
    // or ReapFinished needs m_listMutex to finish.
    workers.swap(m_workers);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

void WorkerThreads::ReapFinished() {
  std::lock_guard<std::mutex> lock(m_listMutex);
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (it->done->load() && it->thread.get_id() != std::this_thread::get_id()) {
      it->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerThreads::NotifyStateChanged() {
  m_changes.fetch_add(1);
  // The change is counted before m_sleepers is read, while SleepPast registers before it compares
  // the counter, so at least one side sees the other.
  if (m_sleepers.load() != 0) platform::WakeAllOnWord(m_changes);
}

void WorkerThreads::SleepPast(uint32_t seen, std::chrono::nanoseconds longest) {
  m_sleepers.fetch_add(1);
  platform::WaitOnWord(m_changes, seen, longest);
  m_sleepers.fetch_sub(1);
}

bool WorkerThreads::WaitUntil(const std::function<bool()>& pred) {
  while (!ShuttingDown()) {
    const uint32_t seen = m_changes.load();
    if (pred()) return true;
    if (ShuttingDown()) break;
    SleepPast(seen, kRecheck);
  }
  return false;
}

bool WorkerThreads::WaitUntilFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ShuttingDown()) {
    const uint32_t seen = m_changes.load();
    if (pred()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || ShuttingDown()) return false;
    SleepPast(seen, std::min<std::chrono::steady_clock::duration>(kRecheck, deadline - now));
  }
  return false;
}

bool WorkerThreads::Pause(std::chrono::microseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (!ShuttingDown()) {
    const uint32_t seen = m_changes.load();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return !ShuttingDown();
    if (ShuttingDown()) break;
    // Sleeps for the whole remainder instead of kRecheck; a notification merely wakes it to check
    // the deadline and shutdown again.
    SleepPast(seen, deadline - now);
  }
  return false;
}
