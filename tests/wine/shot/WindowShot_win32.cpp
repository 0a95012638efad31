// The native window as a picture shows it (scripts/windows-box-screenshot.sh):
// the status line with the text given, and with --box the failure box with
// its reason on top. It stays up until its process is ended.
//   korvex_win32_window_shot.exe STATUS_LINE [--box TEXT REASON]
#include <windows.h>

#include <string>
#include <thread>

#include "app/ControlIds.h"
#include "app/win32/Win32Window.h"

namespace {

class Still : public ui::DialogEvents {
 public:
  bool OnInitDialog() override { return true; }
  void OnTimer(int) override {}
  void OnCommand(int) override {}
  void OnEditChange(int) override {}
  bool PreTranslateKey(Key, int) override { return false; }
  void OnClose() override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 5 && std::string(argv[2]) == "--box")) return 2;
  win32ui::Win32Window window(GetModuleHandleA(nullptr));
  Still events;
  std::thread driver([&] {
    while (!window.Handle() || !IsWindowVisible(window.Handle())) Sleep(20);
    window.SetControlText(IDC_LOG, "Voice file is updating...OK\r\nDatabase is updating...\r\n");
    window.SetControlText(IDC_STATUS_LINE, argv[1]);
    if (argc == 5) window.MessageBox(argv[3], ui::MessageIcon::Warning, argv[4]);
  });
  window.RunModal(events);
  driver.join();
  return 0;
}
