// The desktop front end on Windows: the dialog logic in the native dialog.
#include <windows.h>
#include <commctrl.h>

#include "app/CserialDlg.h"
#include "app/start/FrontEndStart.h"
#include "app/start/Options.h"
#include "app/win32/Win32Window.h"
#include "platform/Log.h"

int main(int argc, char** argv) {
  Options parsed;
  if (auto status = StartFrontEnd(argc, argv, "korvex-updater", /*console=*/false, parsed)) return *status;

  // The classic Windows 95 control classes, the progress bar among them.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  int status = ExitUpdated;
  {
    win32ui::Win32Window window(GetModuleHandleA(nullptr));
    CserialDlg dlg(window, parsed.config);
    window.RunModal(dlg);  // OnInitDialog runs before the window appears
    window.BeginClosing();
    dlg.Shutdown();
    // Left in the middle of a load: the detector was not updated.
    if (dlg.LeftDuringLoad()) status = ExitTransferFailed;
  }
  platform::log::CloseSupportLog();
  return status;
}
