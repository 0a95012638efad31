// Runs the native window alone (no dialog logic) on the test's thread while a
// driver thread works it, and reads the boxes it shows through their windows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Window.h"
#include "app/win32/Win32Window.h"
#include "tests/support/QuietDialogEvents.h"

namespace windowtest {

// Waits up to 10 s for `done`; its last answer.
bool WaitUntil(const std::function<bool()>& done);

// Events that do nothing: the window's own behaviour is what is looked at.
using QuietEvents = testsupport::QuietDialogEvents;

// Shows the window, runs `drive` on another thread once it is visible, then
// closes whatever box is left and the window.
void RunWindow(win32ui::Win32Window& window, const std::function<void()>& drive);

// A shown box of the thread: a dialog window captioned "Updater".
HWND FindBox(DWORD thread);

// What a box says: its visible static texts from top to bottom (UTF-8), and
// whether it shows an icon.
struct BoxWords {
  std::vector<std::string> texts;
  bool icon = false;
};
BoxWords ReadBox(HWND box);

// The window text of a control, in UTF-8.
std::string WindowTextOf(HWND w);

}  // namespace windowtest
