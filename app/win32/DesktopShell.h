// What the desktop's shell does for the window at the end of an update and
// during a load: the flashing taskbar button, the notification area's balloon
// and the taskbar button's progress. An interface, so that a test can record
// what Wine does not show (its taskbar draws neither flashing nor progress).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace win32ui {

// What the notification icon sends the window: lParam is the mouse message or
// the balloon's NIN_ event.
constexpr UINT kNotifyIconMessage = WM_APP + 2;

class DesktopShell {
 public:
  enum class Progress { None, Normal, Error };
  virtual ~DesktopShell() = default;
  // Flashes the window's taskbar button until the window comes to the front.
  virtual void Flash(HWND window) = 0;
  // A balloon from the window's notification icon (added at the first one).
  virtual bool Notify(HWND window, HICON icon, const std::string& title, const std::string& text) = 0;
  // The taskbar button's progress: percent 0..100 with Normal and Error.
  virtual bool ShowProgress(HWND window, Progress state, int percent) = 0;
  // Takes the notification icon away; the window is about to go.
  virtual void Forget(HWND window) = 0;
};

// The shell itself: FlashWindowEx, Shell_NotifyIcon with NIF_INFO and
// ITaskbarList3 (COM on the calling thread, the window's).
std::unique_ptr<DesktopShell> MakeSystemShell();

}  // namespace win32ui
