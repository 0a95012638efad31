// The queue of calls handed to a window's thread, and the caller's wait.
#include "app/WindowCallQueue.h"

#include <utility>

namespace ui {

struct WindowCallQueue::Entry {
  std::function<void()> posted;  // a posted call owns its function
  // For Call this points at the caller's own function, so the caller has to stay in its wait until
  // the state is Done or Dropped; for Post it points at posted above.
  const std::function<void()>* fn = nullptr;
  enum class State { Queued, Running, Done, Dropped } state = State::Queued;
};

WindowCallQueue::WindowCallQueue(Wake wake) : m_wake(std::move(wake)), m_windowThread(std::this_thread::get_id()) {}

bool WindowCallQueue::Call(const std::function<void()>& fn) {
  if (OnWindowThread()) {
    fn();
    return true;
  }
  auto entry = std::make_shared<Entry>();
  entry->fn = &fn;
  std::unique_lock<std::mutex> lock(m_mutex);
  // The lock is held from the wake until the entry is queued, so a window thread woken at once
  // blocks in RunNext and cannot find the queue still empty.
  if (m_closing || !m_wake()) return false;
  m_queued.push_back(entry);
  m_finished.wait(lock, [&] { return entry->state == Entry::State::Done || entry->state == Entry::State::Dropped; });
  return entry->state == Entry::State::Done;
}

void WindowCallQueue::Post(std::function<void()> fn) {
  auto entry = std::make_shared<Entry>();
  entry->posted = std::move(fn);
  entry->fn = &entry->posted;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closing || !m_wake()) return;
  m_queued.push_back(entry);
}

bool WindowCallQueue::RunNext() {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queued.empty()) return false;
    // Once taken off the queue the entry is out of BeginClosing's reach, so its caller waits until
    // the function has returned.
    entry = m_queued.front();
    m_queued.pop_front();
    entry->state = Entry::State::Running;
  }
  (*entry->fn)();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    entry->state = Entry::State::Done;
  }
  // Callers share one condition variable, so waking a single one could pick a caller whose entry
  // is not finished.
  m_finished.notify_all();
  return true;
}

void WindowCallQueue::BeginClosing() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
    // Clearing the queue alone would leave the callers waiting; Dropped ends their wait and makes
    // Call return false.
    for (auto& entry : m_queued) entry->state = Entry::State::Dropped;
    m_queued.clear();
  }
  m_finished.notify_all();
}

bool WindowCallQueue::Closing() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closing;
}

}  // namespace ui
