// Prints what the window shows. Each status-log line is printed when it first
// appears, when it turns "OK" and, piped, at each tenth of its file (10 %,
// 20 % ...) that it reaches; on a terminal the line in progress is a live
// bar with its file, percentage and rate, redrawn in place and fitted to the
// terminal's width at every redraw. Message boxes are printed as
// "Updater: <text>". Quiet mode prints message boxes only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/console/ConsoleWindow.h"

class ConsolePrinter : public ui::ConsoleWindow::Observer {
 public:
  using Clock = std::chrono::steady_clock;

  // `columns` gives the terminal's width for a redraw (0: unknown, taken as 80);
  // by default the terminal of `out` is asked. `now` is the clock of the bar's
  // redraws and rate; tests give their own.
  ConsolePrinter(FILE* out, bool quiet, bool terminal, std::function<int()> columns = {},
                 std::function<Clock::time_point()> now = {});

  void OnText(int id, const std::string& text) override;
  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override;
  void OnIdle() override;

  // A line of the front end's own (what it waits for), between the window's.
  void Say(const std::string& line);
  // Ends a live bar with a newline, as it stands: whatever is written next
  // (a message on stderr as the program ends) starts on a line of its own.
  void EndBar();

  // Splits a log line into what it is about and its status ("OK", "42%" ...).
  static std::pair<std::string, std::string> SplitLogLine(const std::string& line);
  // The bar's line for a terminal of `columns` columns: at most columns - 1
  // characters, so that the cursor never wraps. The rate (bytes per second, 0
  // for none) goes first when room is short, then the bar narrows, then the
  // subject is cut.
  static std::string BarLine(const std::string& subject, int percent, double rate, int columns);

 private:
  void PrintLine(const std::string& line);
  void DrawBar();
  void ClearBar();
  double CurrentRate();

  FILE* m_out;
  bool m_quiet;
  bool m_terminal;
  std::function<int()> m_columns;
  std::function<Clock::time_point()> m_now;
  struct Printed {
    std::string status;  // the status last printed
    int step = -1;       // the tenth of the file it showed (percent / 10), -1 for none
  };
  std::map<std::string, Printed> m_printed;  // by subject
  std::string m_lastPrompt;
  std::string m_activeSubject;  // the line in progress
  int m_activePercent = 0;
  bool m_barShown = false;
  std::string m_endedSubject;  // the bar that EndBar left standing, and its percentage
  int m_endedPercent = 0;
  Clock::time_point m_lastDraw;
  // Rate: the bytes moved for the active subject over the last few seconds.
  std::string m_rateSubject;
  std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;
};
