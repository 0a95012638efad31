#include "app/console/ConsolePrinter.h"

#include <algorithm>
#include <sstream>

#include "app/ControlIds.h"
#include "app/DeviceState.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window's texts end lines with \r\n; a terminal wants \n.
std::string ForTerminal(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(ForTerminal(text));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Bytes moved so far for the file in progress: received while downloading,
// loaded while transferring.
uint64_t BytesMoved() {
  const uint8_t state = DownloadState.load(std::memory_order_acquire);
  if (state == 1) return DownloadedBytes.load();
  uint64_t total = LinkKind == LinkDrive ? CurrentFileLength.load() : TransferTotal.load();
  return total * static_cast<uint64_t>(std::max(0, ProgressPercent.load())) / 100;
}

std::string HumanRate(double bytesPerSecond) {
  char buf[32];
  if (bytesPerSecond >= 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MiB/s", bytesPerSecond / (1024 * 1024));
  else
    std::snprintf(buf, sizeof buf, "%.1f KiB/s", bytesPerSecond / 1024);
  return buf;
}

}  // namespace

ConsolePrinter::ConsolePrinter(FILE* out, bool quiet, bool terminal)
    : m_out(out), m_quiet(quiet), m_terminal(terminal) {}

std::pair<std::string, std::string> ConsolePrinter::SplitLogLine(const std::string& line) {
  if (auto p = line.find(" : "); p != std::string::npos) {
    std::string status = line.substr(p + 3);
    if (auto q = status.find('('); q != std::string::npos && status.back() == ')')
      status = status.substr(q + 1, status.size() - q - 2);  // "Downloading from web server (42%)"
    return {line.substr(0, p), status};
  }
  if (auto p = line.find("..."); p != std::string::npos) {
    auto end = line.find_last_of('.');
    return {line.substr(0, p), line.substr(end + 1)};
  }
  return {line, ""};
}

void ConsolePrinter::PrintLine(const std::string& line) {
  ClearBar();
  std::fprintf(m_out, "%s\n", line.c_str());
}

void ConsolePrinter::OnText(int id, const std::string& text) {
  if (m_quiet) return;
  if (id == IDC_LOG) {
    if (text.empty()) {
      if (!m_printed.empty()) PrintLine("(status log empty: no detector)");
      m_printed.clear();
      m_activeSubject.clear();
      return;
    }
    std::string active;
    for (const auto& line : Lines(text)) {
      auto [subject, status] = SplitLogLine(line);
      const bool inProgress = !status.empty() && status != "OK";
      if (inProgress) {
        active = subject;
        m_activePercent = std::atoi(status.c_str());
      }
      auto it = m_printed.find(subject);
      const bool fresh = it == m_printed.end();
      // New lines and lines that turned "OK" are printed; percentages only move
      // the bar on a terminal.
      if (fresh || (status == "OK" && it->second != "OK")) {
        if (!(inProgress && m_terminal)) PrintLine(line);
        m_printed[subject] = status;
        if (inProgress && m_terminal) m_printed[subject] = "";
      }
    }
    m_activeSubject = active;
    if (m_activeSubject.empty()) ClearBar();
  } else if (id == IDC_PROMPT) {
    // The reconnect prompt blinks: print each text once, not every blink.
    if (!text.empty() && text != m_lastPrompt) PrintLine(text);
    if (!text.empty()) m_lastPrompt = text;
  } else if (id == IDC_RELEASE_DATE && !text.empty()) {
    PrintLine("Database release date : " + text);
  }
  std::fflush(m_out);
}

double ConsolePrinter::CurrentRate() {
  const auto now = Clock::now();
  const uint64_t bytes = BytesMoved();
  if (m_rateSubject != m_activeSubject || bytes < m_rateBytes) {
    m_rateSubject = m_activeSubject;
    m_rateBytes = bytes;
    m_rateSince = now;
    m_rate = 0;
  } else if (now - m_rateSince >= std::chrono::milliseconds(500)) {
    const double seconds = std::chrono::duration<double>(now - m_rateSince).count();
    m_rate = static_cast<double>(bytes - m_rateBytes) / seconds;
    m_rateBytes = bytes;
    m_rateSince = now;
  }
  return m_rate;
}

void ConsolePrinter::DrawBar() {
  constexpr int kWidth = 30;
  const int percent = std::clamp(m_activePercent, 0, 100);
  const int filled = percent * kWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  const double rate = CurrentRate();
  std::fprintf(m_out, "\r\033[K%-28s [%s] %3d%%  %s", m_activeSubject.c_str(), bar.c_str(), percent,
               rate > 0 ? HumanRate(rate).c_str() : "");
  std::fflush(m_out);
  m_barShown = true;
}

void ConsolePrinter::ClearBar() {
  if (!m_barShown) return;
  std::fprintf(m_out, "\r\033[K");
  m_barShown = false;
}

void ConsolePrinter::OnIdle() {
  if (m_quiet || !m_terminal || m_activeSubject.empty()) return;
  const auto now = Clock::now();
  if (now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  DrawBar();
}

void ConsolePrinter::OnMessageBox(const std::string& text, ui::MessageIcon) {
  ClearBar();
  std::fprintf(m_out, "%s: %s\n", kMessageBoxCaption, ForTerminal(text).c_str());
  std::fflush(m_out);
}
