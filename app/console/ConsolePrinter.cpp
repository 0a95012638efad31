#include "app/console/ConsolePrinter.h"

#include "app/ControlIds.h"

namespace {

// The window's texts end lines with \r\n; a terminal wants \n.
std::string ForTerminal(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

void ConsolePrinter::OnText(int id, const std::string& text) {
  if (m_quiet) return;
  if (id == IDC_LOG) {
    std::fprintf(m_out, "%s\n", text.empty() ? "(status log empty)" : ForTerminal(text).c_str());
    if (!text.empty()) std::fprintf(m_out, "\n");
  } else if (id == IDC_PROMPT) {
    // The reconnect prompt blinks: print each text once, not every blink.
    if (!text.empty() && text != m_lastPrompt) std::fprintf(m_out, "%s\n", text.c_str());
    if (!text.empty()) m_lastPrompt = text;
  } else if (id == IDC_RELEASE_DATE && !text.empty()) {
    std::fprintf(m_out, "Database release date : %s\n", text.c_str());
  }
  std::fflush(m_out);
}

void ConsolePrinter::OnMessageBox(const std::string& text, ui::MessageIcon) {
  std::fprintf(m_out, "%s: %s\n", kMessageBoxCaption, ForTerminal(text).c_str());
  std::fflush(m_out);
}
