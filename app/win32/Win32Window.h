// The native Win32 back end of ui::Window: the main dialog built from template
// 102 of the resource script, run as a modeless dialog with a message loop of
// its own, so that the keyboard filter sees every key before the dialog does
// (as an MFC dialog's PreTranslateMessage). Operations called on the window's
// thread run at once; from other threads they go through the window's call
// queue, woken by a posted message.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "app/Window.h"
#include "app/WindowCallQueue.h"
#include "app/win32/DesktopShell.h"

namespace win32ui {

class Win32Window : public ui::Window {
 public:
  explicit Win32Window(HINSTANCE instance);
  // With the shell's part given (a test's recorder); the system's otherwise.
  Win32Window(HINSTANCE instance, std::unique_ptr<DesktopShell> shell);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the dialog (OnInitDialog runs before it appears), shows it and
  // runs its messages until EndDialog; closing has begun when it returns.
  void RunModal(ui::DialogEvents& events);
  // Refuses calls from other threads from now on and drops the queued ones.
  void BeginClosing();

  HWND Handle() const { return m_hwnd; }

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
  void SetTaskbarProgress(int percent, bool failed) override;
  bool AskYesNo(const std::string& text) override;
  std::optional<std::string> PickFile(const std::string& defaultExt, const std::string& filter) override;
  bool CallOnWindowThread(const std::function<void()>& fn) override;
  void EndDialog() override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnThread(const std::function<void()>& op) { m_calls.Call(op); }
  HWND Control(int id) const { return m_hwnd ? GetDlgItem(m_hwnd, id) : nullptr; }
  void AddAboutItem();
  void SubclassEdits();
  static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR subclass,
                                   DWORD_PTR data);
  bool FilterKey(const MSG& msg);

  HINSTANCE m_instance;
  std::unique_ptr<DesktopShell> m_shell;
  HWND m_hwnd = nullptr;
  HICON m_icon = nullptr;
  HICON m_smallIcon = nullptr;
  ui::DialogEvents* m_events = nullptr;
  ui::WindowCallQueue m_calls;
  std::vector<int> m_timers;
  bool m_ended = false;
  int m_settingText = 0;  // edit changes while the program sets a text are not the user's
};

}  // namespace win32ui
