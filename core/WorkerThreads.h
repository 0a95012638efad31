// The dialog's worker threads. Workers are started with the dialog and must not
// use it once it is gone: on shutdown every wait and pause of a worker returns
// false at once, the worker ends at its next step, and the dialog joins it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkerThreads {
 public:
  ~WorkerThreads();

  void Start(std::function<void()> body);
  // Asks every worker to stop and joins them all.
  void StopAll();
  bool ShuttingDown() const { return m_shutdown.load(std::memory_order_acquire); }

  // Wakes the waiters: call after changing state that a worker may wait for.
  void NotifyStateChanged();
  // Waits until pred() holds; false on shutdown. Re-checks at least every few
  // milliseconds, so a missed notification costs a little latency, never a hang.
  bool WaitUntil(const std::function<bool()>& pred);
  // Waits until pred() holds or the timeout passes; false on time-out or shutdown.
  bool WaitUntilFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // Sleeps; false when shutdown cut the pause short.
  bool Pause(std::chrono::microseconds duration);
  // Joins the workers that have already ended.
  void ReapFinished();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Sleeps until the next change after `seen`, or for at most `longest`.
  void SleepPast(uint32_t seen, std::chrono::nanoseconds longest);

  // Counts the changes: a waiter that read it before looking at the state
  // sleeps only while it is unchanged, so no change is missed.
  std::atomic<uint32_t> m_changes{0};
  std::atomic<uint32_t> m_sleepers{0};  // a change wakes the system only when someone sleeps
  std::atomic<bool> m_shutdown{false};
  std::mutex m_listMutex;
  std::vector<Worker> m_workers;
};
