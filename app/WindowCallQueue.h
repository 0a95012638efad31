// The calls that other threads hand to a window's thread, which runs them one
// at a time in the order they came while each caller waits: the stand-in for
// SendMessage that every back end of ui::Window shares. Once closing has
// begun, calls from other threads return at once without effect, so a worker
// never blocks on a window that is going away; a call that is already running
// is still waited for, since it refers to the caller's frame. A back end only
// says how its event loop is woken to take a call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ui {

class WindowCallQueue {
 public:
  // Asks the window's thread to run RunNext once more; false when the window
  // cannot take calls (the call is refused then). Called with the queue's lock
  // held, once per call, just before the call is queued, and never again once
  // BeginClosing has returned: what it reaches need live only until then.
  using Wake = std::function<bool()>;

  // The constructing thread is the window's thread until SetWindowThread.
  explicit WindowCallQueue(Wake wake);
  WindowCallQueue(const WindowCallQueue&) = delete;
  WindowCallQueue& operator=(const WindowCallQueue&) = delete;

  void SetWindowThread(std::thread::id id) { m_windowThread = id; }
  bool OnWindowThread() const { return std::this_thread::get_id() == m_windowThread; }

  // Runs fn on the window's thread and returns when it has run; on the
  // window's thread it runs at once. False (and nothing run) once closing has
  // begun, or when closing drops the call before it ran.
  bool Call(const std::function<void()>& fn);
  // Queues fn behind the calls waiting, without waiting for it; nothing
  // once closing has begun.
  void Post(std::function<void()> fn);

  // On the window's thread: runs the call that came first; false when none waits.
  bool RunNext();

  // Refuses calls from other threads from now on and drops the queued ones.
  void BeginClosing();
  bool Closing() const;

 private:
  struct Entry;

  const Wake m_wake;
  std::atomic<std::thread::id> m_windowThread;
  mutable std::mutex m_mutex;
  std::condition_variable m_finished;
  std::deque<std::shared_ptr<Entry>> m_queued;
  bool m_closing = false;
};

}  // namespace ui
