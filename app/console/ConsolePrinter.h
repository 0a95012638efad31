// Prints what the window shows. Each status-log line is printed when it first
// appears and when it turns "OK"; on a terminal the line in progress is a live
// bar with its file, percentage and rate, redrawn in place. Message boxes are
// printed as "Updater: <text>". Quiet mode prints message boxes only.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/console/ConsoleWindow.h"

class ConsolePrinter : public ui::ConsoleWindow::Observer {
 public:
  ConsolePrinter(FILE* out, bool quiet, bool terminal);

  void OnText(int id, const std::string& text) override;
  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override;
  void OnIdle() override;

  // Splits a log line into what it is about and its status ("OK", "42%" ...).
  static std::pair<std::string, std::string> SplitLogLine(const std::string& line);

 private:
  void PrintLine(const std::string& line);
  void DrawBar();
  void ClearBar();
  double CurrentRate();

  FILE* m_out;
  bool m_quiet;
  bool m_terminal;
  std::map<std::string, std::string> m_printed;  // subject -> status last printed
  std::string m_lastPrompt;
  std::string m_activeSubject;  // the line in progress
  int m_activePercent = 0;
  bool m_barShown = false;
  std::chrono::steady_clock::time_point m_lastDraw;
  // Rate: bytes moved for the active subject, sampled over time.
  std::string m_rateSubject;
  uint64_t m_rateBytes = 0;
  std::chrono::steady_clock::time_point m_rateSince;
  double m_rate = 0;
};
