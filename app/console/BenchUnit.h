// A console run that serves one detector for a bench (--bench-unit): it tells
// the bench on stdout what it sees (the detector, each line in progress, each
// box), asks the bench for a serial number to give when the detector has none,
// and at its end says which files went whole into the detector and how it ended.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"

class BenchUnit : public ui::ConsoleWindow::Observer {
 public:
  BenchUnit(FILE* toBench, FILE* fromBench);

  // The number the bench gives from its pool; empty when the pool is used up
  // or the bench cannot be asked.
  std::string AskForSerialNumber();

  void OnText(int id, const std::string& text) override;
  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override;
  void OnIdle() override;

  // The run's end: the files loaded, then its status and reason.
  void SayEnd(int status, const std::string& reason);

 private:
  void Send(const std::string& line);
  void WatchDetector();

  FILE* m_out;
  FILE* m_in;
  std::string m_model, m_serial;
  uint8_t m_link = LinkNone;
  std::vector<UpdateFileKind> m_kinds;  // the files of the detector, as identified
  std::string m_subject;
  int m_percent = -1;
  int m_loadedUpTo = 0;                 // files loaded whole so far, in order
  bool m_allLoaded = false;
  std::string m_givenSerial;            // the number the bench gave, once asked
};
