// The terminal a person types on, read a key at a time and never waited on:
// the bench asks on it for the number on a detector's label, typed or sent by
// a barcode scanner (which types the number and Enter). While keys are read
// the terminal neither edits lines nor echoes (the program draws what was
// typed itself); Ctrl-C still interrupts. Its own settings come back at End,
// when the object goes, and at the program's exit.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A terminal: a file descriptor (POSIX), a console's input handle (Windows).
using TerminalHandle = intptr_t;

TerminalHandle StandardInputTerminal();

// Keys can be read from it: it is a terminal, and the program does not run in
// its background (where reading would stop the program). Why not otherwise.
bool CanReadKeys(TerminalHandle terminal, std::string& why);

class TerminalKeys {
 public:
  explicit TerminalKeys(TerminalHandle terminal) : m_terminal(terminal) {}
  ~TerminalKeys() { End(); }
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // Keys from now on; what was typed before is thrown away. False and why
  // when the terminal's settings cannot be changed.
  bool Begin(std::string& why);
  void End();
  // The bytes typed since the last call, without waiting (none: nothing
  // added). False and why once the terminal is gone (closed, hung up).
  bool Read(std::string& bytes, std::string& why);

 private:
  // Each system's own steps: keep the terminal's settings and set it to read
  // keys (what was typed before thrown away); put its settings back.
  static bool TakeKeys(TerminalHandle terminal, std::string& why);
  static void GiveBackKeys(TerminalHandle terminal);

  TerminalHandle m_terminal;
  bool m_begun = false;
};

}  // namespace platform
