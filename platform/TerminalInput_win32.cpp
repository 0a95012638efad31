#include "platform/TerminalInput.h"

#include <windows.h>

#include "platform/SavedTerminals.h"
#include "platform/SystemMessage_win32.h"

namespace platform {
namespace {

HANDLE Console(TerminalHandle terminal) { return reinterpret_cast<HANDLE>(terminal); }

void ApplyMode(TerminalHandle terminal, const DWORD& mode) { SetConsoleMode(Console(terminal), mode); }

using Saved = SavedTerminals<DWORD, ApplyMode>;

}  // namespace

TerminalHandle StandardInputTerminal() { return reinterpret_cast<TerminalHandle>(GetStdHandle(STD_INPUT_HANDLE)); }

bool CanReadKeys(TerminalHandle terminal, std::string& why) {
  DWORD mode = 0;
  if (GetConsoleMode(Console(terminal), &mode)) return true;
  why = "it is not a console";
  return false;
}

bool TerminalKeys::TakeKeys(TerminalHandle terminal, std::string& why) {
  DWORD before = 0;
  if (!GetConsoleMode(Console(terminal), &before)) {
    why = "its mode cannot be read: " + SystemMessage(GetLastError());
    return false;
  }
  Saved::Keep(terminal, before);
  // No line editing and no echo; Ctrl-C stays a signal.
  const DWORD keys = (before | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  if (!SetConsoleMode(Console(terminal), keys)) {
    why = "its mode cannot be changed: " + SystemMessage(GetLastError());
    Saved::Forget(terminal);
    return false;
  }
  FlushConsoleInputBuffer(Console(terminal));
  return true;
}

void TerminalKeys::GiveBackKeys(TerminalHandle terminal) { Saved::Restore(terminal); }

bool TerminalKeys::Read(std::string& bytes, std::string& why) {
  // Bounded: a console that keeps sending holds the caller for a few reads only.
  for (int reads = 0; reads < 16; ++reads) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(Console(m_terminal), &waiting)) {
      why = "it cannot be read: " + SystemMessage(GetLastError());
      return false;
    }
    if (waiting == 0) return true;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputA(Console(m_terminal), records, waiting < 64 ? waiting : 64, &got)) {
      why = "it cannot be read: " + SystemMessage(GetLastError());
      return false;
    }
    // Only keys pressed that make a character (Enter is CR, Backspace BS).
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown || r.Event.KeyEvent.uChar.AsciiChar == 0) continue;
      bytes.append(r.Event.KeyEvent.wRepeatCount ? r.Event.KeyEvent.wRepeatCount : 1, r.Event.KeyEvent.uChar.AsciiChar);
    }
  }
  return true;
}

}  // namespace platform
