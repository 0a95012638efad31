/*
 * Runs each worker body on its own thread and gives the bodies waits that a shutdown can end. A
 * wait tests a predicate over shared state, and NotifyStateChanged has it tested again at once.
 * StopAll sets the shutdown flag, wakes the waits, which then return false, and joins the threads,
 * so a body must return on false or the join never ends.
 */
#include "app/WorkerThreads.h"

#include <memory>

namespace {
constexpr std::chrono::milliseconds kRecheck{5};
}

WorkerThreads::~WorkerThreads() { StopAll(); }

void WorkerThreads::Start(std::function<void()> body) {
  ReapFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(m_listMutex);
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
    // Joining happens outside the list lock, since a worker still running may need it in Start.
    workers.swap(m_workers);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

void WorkerThreads::ReapFinished() {
  std::lock_guard<std::mutex> lock(m_listMutex);
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    // A thread cannot join itself, so a worker that calls Start leaves its own entry in the list.
    if (it->done->load() && it->thread.get_id() != std::this_thread::get_id()) {
      it->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerThreads::NotifyStateChanged() {
  { std::lock_guard<std::mutex> lock(m_mutex); }
  m_changed.notify_all();
}

bool WorkerThreads::WaitUntil(const std::function<bool()>& pred) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!ShuttingDown()) {
    // The predicate runs with m_mutex held and must not call NotifyStateChanged, which takes the
    // same mutex.
    if (pred()) return true;
    m_changed.wait_for(lock, kRecheck);
  }
  return false;
}

bool WorkerThreads::WaitUntilFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!ShuttingDown()) {
    if (pred()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // With 12 ms allowed and no notification, the waits are about 5, 5 and 2 ms.
    m_changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kRecheck, deadline - now));
  }
  return false;
}

bool WorkerThreads::Pause(std::chrono::microseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!ShuttingDown()) {
    // A notification without shutdown only resumes the wait towards the same deadline.
    if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return !ShuttingDown();
  }
  return false;
}
