// The desktop front end: the dialog logic in the real window.
#include <cstdio>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "app/BuildSettings.h"
#include "app/CserialDlg.h"
#include "app/Options.h"
#include "app/console/DeviceListing.h"
#include "app/gui/WxWindow.h"
#include "platform/log.h"

// The steps run in this order because each early exit needs only what precedes it: the command
// line first, then the support log, then the device list, and the toolkit last. Usage errors and a
// log that cannot be opened share one exit status, ExitBadInput, while a window that cannot open
// gives 1.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = ParseOptions(args, /*console=*/false, error);
  if (!options) {
    std::fprintf(stderr, "korvex-updater: %s (see --help)\n", error.c_str());
    return ExitBadInput;
  }
  if (options->help) {
    std::fputs(UsageText("korvex-updater", false).c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("korvex-updater %s\n", settings::Version);
    return 0;
  }
  if (options->verbose) logx::SetStderrLevel(logx::Level::Debug);
  if (!options->logFile.empty() && !logx::OpenSupportLog(options->logFile, &error)) {
    std::fprintf(stderr, "korvex-updater: cannot write the support log %s: %s\n", options->logFile.c_str(),
                 error.c_str());
    return ExitBadInput;
  }
  // Comes before any toolkit call, so the list also works without a display.
  if (options->list) return ListDevices(options->config, stdout);

  // The toolkit sees the program name only: the options are ours.
  int wxArgc = 1;
  // wxApp's default OnInit parses the command line itself and would reject options it does not
  // know.
  char* wxArgv[] = {argv[0], nullptr};
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "korvex-updater: cannot open the window (no display?); korvex-updater-cli works without one\n");
    logx::CloseSupportLog();
    return 1;
  }
  {
    // The inner block destroys dlg first, then the window, both while the toolkit is still up;
    // wxEntryCleanup must not run with the dialog alive.
    gui::WxWindow window;
    CserialDlg dlg(window, options->config);
    window.RunModal(dlg);  // OnInitDialog runs before the window appears
    window.BeginClosing();
    dlg.Shutdown();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  logx::CloseSupportLog();
  return 0;
}
