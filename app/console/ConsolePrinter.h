// Prints what the window shows. Each status-log line is printed when it first
// appears and when it changes once it is no longer the line in progress;
// the line in progress (the run's snapshot says whether a file is on its way,
// and it is the log's last line) is printed, piped, at each tenth of its file
// (10 %, 20 % ...) that it reaches, and on a terminal it is a live bar with
// its file, percentage and rate, redrawn in place and fitted to the
// terminal's width at every redraw. Piped, a detector that stops answering
// during a file is said to ("Loading voice (1/4): not answering"), and said
// to answer again. Message boxes are printed as "Updater: <text>". Each
// detector identified is named once, on a line of its own. Quiet mode prints
// message boxes only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/console/ConsoleWindow.h"
#include "app/run/RunWatch.h"

class ConsolePrinter : public ui::ConsoleWindow::Observer {
 public:
  using Clock = std::chrono::steady_clock;

  // `watch` gives the run's snapshot (the file in progress, its percentage and
  // rate). `columns` gives the terminal's width for a redraw (0: unknown, taken
  // as 80); by default the terminal of `out` is asked. `now` is the clock of
  // the bar's redraws; tests give their own.
  ConsolePrinter(FILE* out, bool quiet, bool terminal, RunWatch& watch, std::function<int()> columns = {},
                 std::function<Clock::time_point()> now = {});

  void OnText(int id, const std::string& text) override;
  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override;
  void OnIdle() override;

  // A line of the front end's own (what it waits for), between the window's.
  void Say(const std::string& line);
  // Ends a live bar with a newline, as it stands: whatever is written next
  // (a message on stderr as the program ends) starts on a line of its own.
  void EndBar();

  // The bar's words for the file in progress: "Loading voice (1/4)"; empty
  // when no file is on its way.
  static std::string BarSubject(const RunSnapshot& snapshot);
  // "Detector: <model>, serial number <n>" (or ", no serial number") once the
  // snapshot has the detector identified; empty before.
  static std::string DetectorLine(const RunSnapshot& snapshot);
  // The bar's line for a terminal of `columns` columns: at most columns - 1
  // characters, so that the cursor never wraps. The rate (bytes per second, 0
  // for none) goes first when room is short, then the bar narrows, then the
  // subject is cut.
  static std::string BarLine(const std::string& subject, int percent, double rate, int columns);

 private:
  void PrintLine(const std::string& line);
  void SayWhetherAnswering(const RunSnapshot& snapshot);
  void DrawBar(const RunSnapshot& snapshot);
  void ClearBar();

  FILE* m_out;
  bool m_quiet;
  bool m_terminal;
  std::function<int()> m_columns;
  std::function<Clock::time_point()> m_now;
  RunWatch& m_watch;
  struct Printed {
    std::string text;  // the line as last printed; empty while it was the bar
    std::string file;  // the file it was in progress for ("loading voice"), empty once it is not
    int step = -1;     // the tenth of the file it showed (percent / 10), -1 for none
  };
  std::vector<Printed> m_printed;  // by the line's place in the log
  std::string m_lastPrompt;
  bool m_detectorNamed = false;  // said for the detector the log shows
  std::string m_activeSubject;   // the bar's words; empty when no file is in progress
  int m_activePercent = 0;
  bool m_barShown = false;
  std::string m_endedSubject;  // the bar that EndBar left standing, and its percentage
  int m_endedPercent = 0;
  Clock::time_point m_lastDraw;
  std::string m_quietFile;  // piped: the file whose detector was said not to answer, until it does
};
