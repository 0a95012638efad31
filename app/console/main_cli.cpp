// The console front end: the dialog logic on the console back end, driven by
// the autopilot. For scripts and service benches.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/CserialDlg.h"
#include "app/Options.h"
#include "app/console/Autopilot.h"
#include "app/console/ConsolePrinter.h"
#include "app/console/ConsoleWindow.h"
#include "app/console/FrontEndStart.h"
#include "platform/log.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
  Options parsed;
  if (auto status = StartFrontEnd(argc, argv, "korvex-updater-cli", /*console=*/true, parsed)) return *status;
  const Options* options = &parsed;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  ui::ConsoleWindow window;
  ConsolePrinter printer(stdout, options->quiet, isatty(fileno(stdout)) != 0);
  Autopilot autopilot(window, options->serial, std::chrono::seconds(options->waitSeconds));
  window.AddObserver(&printer);
  window.AddObserver(&autopilot);

  CserialDlg dlg(window, options->config);
  // Ctrl-C ends the modal run like EXIT does; the dialog then stops its workers.
  std::thread signalWatch([&] {
    while (!window.Ended()) {
      if (g_interrupted) {
        window.Post([&] { dlg.OnCancel(); });
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  window.RunModal(dlg);
  dlg.Shutdown();
  signalWatch.join();

  int status = g_interrupted ? ExitInterrupted : autopilot.Result().value_or(ExitInterrupted);
  std::string text = g_interrupted ? "interrupted" : autopilot.ResultText();
  logx::Info("update", "result: " + text);
  if (status != ExitUpdated) std::fprintf(stderr, "korvex-updater-cli: %s\n", text.c_str());
  logx::CloseSupportLog();
  return status;
}
