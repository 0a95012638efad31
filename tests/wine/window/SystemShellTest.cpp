// The shell's own calls under Wine's desktop: the balloon comes up from the
// notification area (Wine's tray draws it as a tooltip of its own process,
// whose words cannot be read from here), and ITaskbarList3 takes the progress
// (Wine's is a stub that draws nothing: only that it answers can be checked).
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>

#include "app/win32/DesktopShell.h"
#include "tests/wine/window/WindowRun.h"

namespace {

// A visible tooltip window of the taskbar's process: the balloon.
bool TrayBalloonShown() {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  if (!tray) return false;
  DWORD trayProcess = 0;
  GetWindowThreadProcessId(tray, &trayProcess);
  struct Search {
    DWORD process;
    bool found;
  } search{trayProcess, false};
  EnumWindows(
      [](HWND w, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        char name[32] = {};
        GetClassNameA(w, name, sizeof name);
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == s->process && IsWindowVisible(w) && std::strcmp(name, "tooltips_class32") == 0) s->found = true;
        return !s->found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(SystemShell, BalloonFromTheNotificationAreaAndTaskbarProgressTaken) {
  ASSERT_NE(FindWindowA("Shell_TrayWnd", nullptr), nullptr) << "no taskbar in this desktop";
  HWND window = CreateWindowExA(WS_EX_APPWINDOW, "STATIC", "Korvex universal updater 2.8",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  auto shell = win32ui::MakeSystemShell();
  EXPECT_FALSE(TrayBalloonShown()) << "a balloon was up before";
  EXPECT_TRUE(shell->Notify(window, LoadIconA(nullptr, IDI_APPLICATION), "Updater", "Updating OK"));
  EXPECT_TRUE(windowtest::WaitUntil(TrayBalloonShown)) << "no balloon came up";
  // A second end replaces the balloon of the same icon.
  EXPECT_TRUE(shell->Notify(window, LoadIconA(nullptr, IDI_APPLICATION), "Updater", "Update failed"));
  using P = win32ui::DesktopShell::Progress;
  EXPECT_TRUE(shell->ShowProgress(window, P::Normal, 40));
  EXPECT_TRUE(shell->ShowProgress(window, P::Error, 70));
  EXPECT_TRUE(shell->ShowProgress(window, P::None, 0));
  shell->Forget(window);
  shell.reset();
  DestroyWindow(window);
}

}  // namespace
