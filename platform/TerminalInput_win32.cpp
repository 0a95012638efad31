#include "platform/TerminalInput.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/SystemMessage_win32.h"

namespace platform {
namespace {

// The mode each console had before its keys were read, put back by End or
// at the program's exit. Never freed: the exit handler may run after static
// objects are gone.
struct SavedModes {
  std::mutex mutex;
  std::map<TerminalHandle, DWORD> saved;
};

void RestoreAllAtExit();

SavedModes& Saved() {
  static SavedModes* modes = [] {
    auto* made = new SavedModes;
    std::atexit(RestoreAllAtExit);
    return made;
  }();
  return *modes;
}

void RestoreAllAtExit() {
  SavedModes& s = Saved();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const auto& [handle, mode] : s.saved) SetConsoleMode(reinterpret_cast<HANDLE>(handle), mode);
  s.saved.clear();
}

HANDLE Console(TerminalHandle terminal) { return reinterpret_cast<HANDLE>(terminal); }

}  // namespace

TerminalHandle StandardInputTerminal() { return reinterpret_cast<TerminalHandle>(GetStdHandle(STD_INPUT_HANDLE)); }

bool CanReadKeys(TerminalHandle terminal, std::string& why) {
  DWORD mode = 0;
  if (GetConsoleMode(Console(terminal), &mode)) return true;
  why = "it is not a console";
  return false;
}

bool TerminalKeys::Begin(std::string& why) {
  if (m_begun) return true;
  DWORD before = 0;
  if (!GetConsoleMode(Console(m_terminal), &before)) {
    why = "its mode cannot be read: " + SystemMessage(GetLastError());
    return false;
  }
  {
    SavedModes& s = Saved();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.saved.emplace(m_terminal, before);
  }
  // No line editing and no echo; Ctrl-C stays a signal.
  const DWORD keys = (before | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  if (!SetConsoleMode(Console(m_terminal), keys)) {
    why = "its mode cannot be changed: " + SystemMessage(GetLastError());
    SavedModes& s = Saved();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.saved.erase(m_terminal);
    return false;
  }
  FlushConsoleInputBuffer(Console(m_terminal));
  m_begun = true;
  return true;
}

void TerminalKeys::End() {
  if (!m_begun) return;
  m_begun = false;
  SavedModes& s = Saved();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.saved.find(m_terminal);
  if (it == s.saved.end()) return;
  SetConsoleMode(Console(m_terminal), it->second);
  s.saved.erase(it);
}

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
      bytes.append(r.Event.KeyEvent.wRepeatCount ? r.Event.KeyEvent.wRepeatCount : 1,
                   r.Event.KeyEvent.uChar.AsciiChar);
    }
  }
  return true;
}

}  // namespace platform
