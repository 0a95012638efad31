// The console front end: the dialog logic on the console back end, driven by
// the autopilot. For scripts and service benches.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/CserialDlg.h"
#include "app/bench/Bench.h"
#include "app/bench/RecordCommands.h"
#include "app/bench/UpdateServerCheck.h"
#include "app/console/Autopilot.h"
#include "app/console/BenchUnit.h"
#include "app/console/ConsolePrinter.h"
#include "app/console/ConsoleWindow.h"
#include "app/console/SignalEnding.h"
#include "app/run/RunWatch.h"
#include "app/start/FrontEndStart.h"
#include "app/start/Options.h"
#include "platform/Log.h"
#include "platform/SignalWatch.h"
#include "platform/TerminalWidth.h"

namespace {
// How long a signal gives the run to end on its own before the program ends
// without it: the dialog stops its workers well within this.
constexpr std::chrono::milliseconds kSignalGrace{1500};
}  // namespace

int main(int argc, char** argv) {
  platform::SignalWatch::Block();  // before any thread starts
  // In place before anything that could wait on the outside (the support log,
  // --list's devices): Ctrl-C and SIGTERM are never left pending.
  SignalEnding signals("korvex-updater-cli", kSignalGrace);
  Options parsed;
  if (auto status = StartFrontEnd(argc, argv, "korvex-updater-cli", /*console=*/true, parsed)) {
    signals.RunEnded();
    return *status;
  }
  const Options* options = &parsed;
  if (IsRecordCommand(*options)) {
    signals.RunEnded();
    const int status = RunRecordCommand(*options, "korvex-updater-cli");
    platform::log::CloseSupportLog();
    return status;
  }
  if (options->benchServerCheck) {
    signals.RunEnded();
    const std::string problem = UpdateServerProblem(options->config, [&signals] { return signals.Received() != 0; });
    if (!problem.empty()) std::printf("%s\n", problem.c_str());
    platform::log::CloseSupportLog();
    return problem.empty() ? ExitUpdated : ExitDownloadFailed;
  }
  if (options->bench) {
    signals.RunEnded();  // from here the bench looks at the signal itself
    BenchHooks hooks;
    hooks.signalReceived = [&signals] { return signals.Received(); };
    hooks.signalWord = [](int signal) { return SignalWord(signal); };
    hooks.columns = [] { return platform::TerminalColumns(stdout); };
    hooks.rows = [] { return platform::TerminalRows(stdout); };
    hooks.terminal = isatty(fileno(stdout)) != 0;
    const int status = RunBench(*options, "korvex-updater-cli", hooks);
    platform::log::CloseSupportLog();
    return status;
  }

  ui::ConsoleWindow window;
  RunWatch watch;
  // A bench unit's stdout is its line to the bench; it prints nothing but its
  // end on stderr, where the bench takes the last line of a unit that crashed.
  FILE* printed = options->benchUnit ? stderr : stdout;
  ConsolePrinter printer(printed, options->quiet || options->benchUnit,
                         !options->benchUnit && isatty(fileno(stdout)) != 0, watch);
  Autopilot autopilot(window, *options, watch, &printer);
  BenchUnit unit(stdout, stdin, watch);
  window.AddObserver(&printer);
  window.AddObserver(&autopilot);
  if (options->benchUnit) {
    std::string refusal;
    if (!unit.Greet(refusal)) {
      std::fprintf(stderr, "korvex-updater-cli: %s\n", refusal.c_str());
      unit.SayEnd(ExitBadInput, refusal);
      platform::log::CloseSupportLog();
      return ExitBadInput;
    }
    window.AddObserver(&unit);
    autopilot.SetSerialSource([&unit] { return unit.AskForSerialNumber(); });
  }

  CserialDlg dlg(window, options->config);
  autopilot.SetRunFailureSource([&dlg] { return dlg.RunFailureReason(); });
  int signal = 0;
  // Ctrl-C or SIGTERM ends the modal run like EXIT does; the dialog then stops its workers.
  signals.RunStarts([&] { window.Post([&] { dlg.OnCancel(); }); });
  window.RunModal(dlg);
  dlg.Shutdown();
  signals.RunEnded();
  signal = signals.Received();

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
    text = SignalWord(signal);
    text += autopilot.CutShortText();  // the file cut off, if any, and what that leaves the detector in
    platform::log::Info("update", "result: " + text);
  }
  printer.EndBar();  // a live bar ends before the message below
  if (status != ExitUpdated) std::fprintf(stderr, "korvex-updater-cli: %s\n", text.c_str());
  if (options->benchUnit) unit.SayEnd(status, status == ExitUpdated ? "" : text);
  platform::log::CloseSupportLog();
  return status;
}
