// A console run that serves one detector for a bench (--bench-unit): it tells
// the bench on stdout the run's snapshot at each change, asks the bench for a
// serial number to give when the detector has none, and at its end says which
// files went whole into the detector and how it ended.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "app/console/ConsoleWindow.h"
#include "app/run/RunWatch.h"

class BenchUnit : public ui::ConsoleWindow::Observer {
 public:
  BenchUnit(FILE* toBench, FILE* fromBench, RunWatch& watch);

  // Greets the bench and reads its greeting: false, and why, when the bench
  // speaks another protocol (or said nothing).
  bool Greet(std::string& why);

  // The number the bench gives (from its pool, or typed at the bench); empty
  // when it has none to give or cannot be asked.
  std::string AskForSerialNumber();

  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override;
  void OnIdle() override;

  // The run's end: its last snapshot, the files loaded, then its status and reason.
  void SayEnd(int status, const std::string& reason);

 private:
  void Send(const std::string& line);
  void SendState(const RunSnapshot& snapshot);

  FILE* m_out;
  FILE* m_in;
  RunWatch& m_watch;
  std::string m_lastState;  // the state line last sent, without its rate and quiet time
  std::chrono::steady_clock::time_point m_lastSent;
};
