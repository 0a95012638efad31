// The console front end: the dialog logic on the console back end, driven by
// the autopilot. For scripts and service benches.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/CserialDlg.h"
#include "app/Options.h"
#include "app/console/Autopilot.h"
#include "app/console/ConsolePrinter.h"
#include "app/console/ConsoleWindow.h"
#include "app/console/FrontEndStart.h"
#include "app/console/SignalWatch.h"
#include "platform/log.h"

int main(int argc, char** argv) {
  SignalWatch::Block();  // before any thread starts
  Options parsed;
  if (auto status = StartFrontEnd(argc, argv, "korvex-updater-cli", /*console=*/true, parsed)) return *status;
  const Options* options = &parsed;

  ui::ConsoleWindow window;
  ConsolePrinter printer(stdout, options->quiet, isatty(fileno(stdout)) != 0);
  Autopilot autopilot(window, *options, &printer);
  window.AddObserver(&printer);
  window.AddObserver(&autopilot);

  CserialDlg dlg(window, options->config);
  int signal = 0;
  {
    // Ctrl-C or SIGTERM ends the modal run like EXIT does; the dialog then stops its workers.
    SignalWatch signals([&] { window.Post([&] { dlg.OnCancel(); }); });
    window.RunModal(dlg);
    dlg.Shutdown();
    signal = signals.Received();
  }

  // A result the run already has stands: a signal that comes after it (during
  // the shutdown that follows) does not turn a finished update into an
  // interrupted one.
  int status;
  std::string text;
  if (auto result = autopilot.Result()) {
    status = *result;
    text = autopilot.ResultText();
  } else {
    status = signal ? 128 + signal : ExitInterrupted;
    text = signal == SIGTERM ? "terminated" : "interrupted";
    text += autopilot.CutShortText();  // the file cut off, if any, and what that leaves the detector in
    logx::Info("update", "result: " + text);
  }
  printer.EndBar();  // a live bar ends before the message below
  if (status != ExitUpdated) std::fprintf(stderr, "korvex-updater-cli: %s\n", text.c_str());
  logx::CloseSupportLog();
  return status;
}
