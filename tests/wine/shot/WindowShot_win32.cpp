// The native window as a picture shows it (scripts/windows-box-screenshot.sh):
// the status line with the text given, and with --box the failure box with
// its reason on top, or with --attention the end of an update noticed while
// another window is in front (the balloon). It stays up until its process is
// ended.
//   korvex_win32_window_shot.exe STATUS_LINE [--box TEXT REASON | --attention TITLE TEXT]
#include <windows.h>

#include <string>
#include <thread>

#include "app/ControlIds.h"
#include "app/win32/Win32Window.h"
#include "tests/support/QuietDialogEvents.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 5 ? argv[2] : "";
  if (argc != 2 && mode != "--box" && mode != "--attention") return 2;
  win32ui::Win32Window window(GetModuleHandleA(nullptr));
  testsupport::QuietDialogEvents events;
  std::thread driver([&] {
    while (!window.Handle() || !IsWindowVisible(window.Handle())) Sleep(20);
    window.SetControlText(IDC_LOG, "Voice file is updating...OK\r\nDatabase is updating...\r\n");
    window.SetControlText(IDC_STATUS_LINE, argv[1]);
    if (mode == "--box") window.MessageBox(argv[3], ui::MessageIcon::Warning, argv[4]);
    if (mode == "--attention") {
      window.CallOnWindowThread([] {
        HWND other = CreateWindowExA(0, "STATIC", "another program", WS_POPUP | WS_VISIBLE | WS_BORDER, 420, 300, 300,
                                     120, nullptr, nullptr, nullptr, nullptr);
        SetForegroundWindow(other);
      });
      window.RequestAttention(argv[3], argv[4]);
    }
  });
  window.RunModal(events);
  driver.join();
  return 0;
}
