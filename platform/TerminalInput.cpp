// Taking a terminal's keys and giving them back, the same on every system;
// the steps themselves are each system's (TerminalInput_posix.cpp,
// TerminalInput_win32.cpp).
#include "platform/TerminalInput.h"

namespace platform {

bool TerminalKeys::Begin(std::string& why) {
  if (m_begun) return true;
  if (!TakeKeys(m_terminal, why)) return false;
  m_begun = true;
  return true;
}

void TerminalKeys::End() {
  if (!m_begun) return;
  m_begun = false;
  GiveBackKeys(m_terminal);
}

}  // namespace platform
