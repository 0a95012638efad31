// The wxWidgets back end of ui::Window: the real window of the updater.
// Operations called on the GUI thread run at once; from other threads they go
// through the window's call queue, woken by CallAfter.
#pragma once

#include <map>
#include <memory>

#include "app/Window.h"
#include "app/WindowCallQueue.h"

class wxEventLoopBase;
class wxNotificationMessage;
class wxTimer;
class wxWindow;

namespace gui {

class MainDialog;

class WxWindow : public ui::Window {
 public:
  // Builds the (hidden) dialog; needs an initialised wxApp, on the GUI thread.
  WxWindow();
  ~WxWindow() override;
  WxWindow(const WxWindow&) = delete;
  WxWindow& operator=(const WxWindow&) = delete;

  // Binds the dialog logic to the window; its events start flowing.
  void Attach(ui::DialogEvents& events);
  // Shows the dialog modally until EndDialog; closing has begun when it returns.
  void ShowModal();
  // Attach, OnInitDialog before the window appears, then ShowModal.
  void RunModal(ui::DialogEvents& events);
  // Refuses calls from other threads from now on and drops the queued ones.
  void BeginClosing();

  // The toolkit dialog, for the front end and the tests.
  MainDialog& Dialog() { return *m_dialog; }
  wxWindow* Control(int id);
  bool IsTimerRunning(int id);

  // --- ui::Window ---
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
  using ui::Window::MessageBox;
  void MessageBox(const std::string& text, ui::MessageIcon icon, const std::string& reason) override;
  void RequestAttention(const std::string& title, const std::string& text) override;
  // No taskbar progress on GTK.
  void SetTaskbarProgress(int, bool) override {}
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> PickFile(const std::string& defaultExt, const std::string& filter) override;
  bool CallOnWindowThread(const std::function<void()>& fn) override;
  void EndDialog() override;

  class PassTimer;

 private:
  // Runs op on the GUI thread (at once when already there).
  void OnThread(const std::function<void()>& op) { m_calls->Call(op); }
  void StopAllTimers();
  void EndModalRuns();

  MainDialog* m_dialog = nullptr;
  ui::DialogEvents* m_events = nullptr;
  // Shared with the callbacks it queues, so that one outliving the window does no harm.
  std::shared_ptr<ui::WindowCallQueue> m_calls;
  bool m_ended = false;  // EndDialog ran; a modal run that has not started yet is skipped
  std::map<int, std::unique_ptr<wxTimer>> m_timers;
  int m_progressLow = 0;
  wxEventLoopBase* m_modalLoop = nullptr;           // the dialog's modal run, once it runs
  wxEventLoopBase* m_unwindingLoop = nullptr;       // the run of the box ended last
  std::unique_ptr<PassTimer> m_endPass;             // the next step of ending the runs
  std::unique_ptr<wxNotificationMessage> m_notice;  // the last update end's, while it is shown
};

}  // namespace gui
