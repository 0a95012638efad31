// The desktop front end: the dialog logic in the real window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "app/CserialDlg.h"
#include "app/gui/WxWindow.h"
#include "app/start/FrontEndStart.h"
#include "app/start/Options.h"
#include "core/BuildSettings.h"
#include "platform/Log.h"

int main(int argc, char** argv) {
  Options parsed;
  if (auto status = StartFrontEnd(argc, argv, "korvex-updater", /*console=*/false, parsed)) return *status;
  const Options* options = &parsed;

  // The toolkit sees the program name only: the options are ours.
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  // The window draws nothing with OpenGL, yet GTK on X11 sets up the GL
  // driver at start-up to choose a visual: a tenth of a second before the
  // window shows with a software renderer. A choice the user made is kept.
  setenv("GDK_GL", "disable", 0);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr,
                 "korvex-updater: cannot open the window (no display?); korvex-updater-cli works without one\n");
    platform::log::CloseSupportLog();
    return 1;
  }
  int status = ExitUpdated;
  {
    gui::WxWindow window;
    CserialDlg dlg(window, options->config);
    window.RunModal(dlg);  // OnInitDialog runs before the window appears
    window.BeginClosing();
    dlg.Shutdown();
    // Left in the middle of a load: the detector was not updated.
    if (dlg.LeftDuringLoad()) status = ExitTransferFailed;
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  platform::log::CloseSupportLog();
  return status;
}
