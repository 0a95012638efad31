// Prints what the window shows: the status log when it changes, the prompt line,
// and every message box as "Updater: <text>".
#pragma once

#include <cstdio>
#include <string>

#include "app/console/ConsoleWindow.h"

class ConsolePrinter : public ui::ConsoleWindow::Observer {
 public:
  ConsolePrinter(FILE* out, bool quiet) : m_out(out), m_quiet(quiet) {}

  void OnText(int id, const std::string& text) override;
  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override;

 private:
  FILE* m_out;
  bool m_quiet;
  std::string m_lastPrompt;
};
