// The console back end of ui::Window: the controls' state in memory, its own
// event loop with window timers, and message boxes that are answered at once.
// Observers see every change on the window's thread; the console front end
// prints from them, and tests read the state or step the loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/Window.h"
#include "app/WindowCallQueue.h"

namespace ui {

class ConsoleWindow : public Window {
 public:
  struct Control {
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    int limit = 0;
    std::string text;
  };

  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnText(int /*id*/, const std::string& /*text*/) {}
    virtual void OnEnabled(int /*id*/, bool /*enabled*/) {}
    virtual void OnVisible(int /*id*/, bool /*visible*/) {}
    virtual void OnProgress(int /*pos*/) {}
    virtual void OnMessageBox(const std::string& /*text*/, MessageIcon /*icon*/) {}
    virtual void OnTimerStarted(int /*id*/) {}
    // After each timer tick, task or input has been handled.
    virtual void OnIdle() {}
  };

  ConsoleWindow();
  ~ConsoleWindow() override;

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

  // Runs the dialog: OnInitDialog, then the loop until EndDialog. Closing begins
  // when it returns; the caller then shuts the dialog down.
  void RunModal(DialogEvents& events);
  // Binds the window to a dialog without running the loop, for tests that call
  // the handlers themselves on this thread.
  void Attach(DialogEvents& events);
  // Runs the loop on the calling thread until pred() holds, the dialog ends, or
  // the timeout passes; true when pred() held.
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // Queues fn to run on the window's thread (from any thread, e.g. a signal watcher).
  void Post(std::function<void()> fn);
  // No more calls from other threads are run from now on; queued ones are dropped.
  void BeginClosing();
  bool Ended() const;

  // Inspection for the front end and the tests (window thread, or loop stopped).
  Control ControlState(int id);
  int ProgressPos();
  bool IsTimerRunning(int id);
  int TimerPeriod(int id);

  // --- Window ---
  void EnableControl(int id, bool enable) override;
  void ShowControl(int id, bool show) override;
  bool IsControlEnabled(int id) override;
  bool IsControlVisible(int id) override;
  void SetControlText(int id, const std::string& text) override;
  std::string GetControlText(int id) override;
  void SetTextLimit(int id, int limit) override;
  void SetCheck(int id, bool checked) override;
  bool GetCheck(int id) override;
  void ScrollLines(int id, int lines) override;
  void SetProgressRange(int low, int high) override;
  void SetProgressPos(int pos) override;
  void StartTimer(int id, int periodMs) override;
  void StopTimer(int id) override;
  using Window::MessageBox;
  // The reason is not shown: the front end prints it in its last line.
  void MessageBox(const std::string& text, MessageIcon icon, const std::string& reason) override;
  // A terminal has nothing to flash and no taskbar: the front end's lines say it.
  void RequestAttention(const std::string&, const std::string&) override {}
  void SetTaskbarProgress(int, bool) override {}
  // Yes: the console has no EXIT button; the question can only come from the
  // dialog being ended by Ctrl-C or SIGTERM, which is the user's answer already.
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> PickFile(const std::string& defaultExt, const std::string& filter) override;
  bool CallOnWindowThread(const std::function<void()>& fn) override;
  void EndDialog() override;

  // Types text into a control as the user would: sets it (up to the control's
  // limit) and reports the change to the dialog.
  void TypeText(int id, const std::string& text);
  // Clicks a control when it is enabled and visible; false otherwise.
  bool Click(int id);

 private:
  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
  };

  // Runs op here when on the window's thread, else marshals it there.
  void OnThread(const std::function<void()>& op) { m_calls.Call(op); }
  void Notify(const std::function<void(Observer*)>& call);
  bool RunPendingTasks();  // true when it ran any
  bool FireDueTimer();
  // One tick of each running timer that shows the run (progress bar, status log).
  void TickDisplayTimers();

  mutable std::mutex m_mutex;  // the loop's state: timers, the end, calls waiting
  std::condition_variable m_cv;
  DialogEvents* m_events = nullptr;
  std::map<int, Control> m_controls;
  std::map<int, Timer> m_timers;
  std::vector<Observer*> m_observers;
  int m_progressPos = 0;
  bool m_ended = false;
  bool m_callsWaiting = false;  // a call came since the loop last looked at the queue
  WindowCallQueue m_calls;      // its thread is the one that runs the loop
};

}  // namespace ui
