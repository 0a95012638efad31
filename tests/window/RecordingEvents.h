// A dialog logic of the tests' own for the window tests: it records what the
// window reports, and its keyboard filter answers as the updater's does
// (Escape and Enter handled; Enter in the Serial Number field runs INPUT).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Window.h"

namespace wxtest {

struct Recorded {
  Recorded(std::string w, int i, ui::DialogEvents::Key k = ui::DialogEvents::Key::Other)
      : what(std::move(w)), id(i), key(k), thread(std::this_thread::get_id()) {}
  std::string what;  // "key", "input", "command", "edit", "timer", "close"
  int id;
  ui::DialogEvents::Key key;
  std::thread::id thread;  // the thread that reported it
};

class RecordingEvents : public ui::DialogEvents {
 public:
  bool OnInitDialog() override { return true; }
  void OnTimer(int id) override { Add({"timer", id}); }
  void OnCommand(int id) override { Add({"command", id}); }
  void OnEditChange(int id) override { Add({"edit", id}); }
  bool PreTranslateKey(Key key, int focusedId) override {
    Add({"key", focusedId, key});
    if (key == Key::Escape) return true;
    if (key == Key::Enter) {
      if (focusedId == kSerialNumberField) Add({"input", focusedId});
      return true;
    }
    return false;
  }
  void OnClose() override { Add({"close", 0}); }

  std::vector<Recorded> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }
  int Count(const std::string& what, int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& e : m_events)
      if (e.what == what && e.id == id) ++n;
    return n;
  }
  // Waits until an event matching pred has been recorded; false at the deadline.
  bool WaitFor(const std::function<bool(const Recorded&)>& pred, std::chrono::seconds deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, deadline, [&] {
      for (const auto& e : m_events)
        if (pred(e)) return true;
      return false;
    });
  }

 private:
  static constexpr int kSerialNumberField = 1023;
  void Add(const Recorded& r) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(r);
    }
    m_cv.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Recorded> m_events;
};

}  // namespace wxtest
