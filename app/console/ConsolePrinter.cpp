#include "app/console/ConsolePrinter.h"

#include <algorithm>
#include <sstream>

#include "app/ControlIds.h"
#include "core/DeviceState.h"
#include "app/console/TerminalWidth.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultColumns = 80;
constexpr size_t kSubjectWidth = 28;
constexpr int kBarWidth = 30;
// The rate is the average over this window, so that a transfer whose progress
// moves in steps (a percent of a file at a time) shows a steady figure.
constexpr auto kRateWindow = std::chrono::seconds(5);
constexpr auto kRateFirstShown = std::chrono::seconds(1);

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

ConsolePrinter::ConsolePrinter(FILE* out, bool quiet, bool terminal, std::function<int()> columns,
                               std::function<Clock::time_point()> now)
    : m_out(out), m_quiet(quiet), m_terminal(terminal), m_columns(std::move(columns)), m_now(std::move(now)) {
  if (!m_columns) m_columns = [out] { return TerminalColumns(out); };
  if (!m_now) m_now = [] { return Clock::now(); };
}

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
      // the bar on a terminal. Piped, a line in progress is printed again at
      // each tenth of its file that it reaches (the log is sampled, so a step
      // may be passed over, never printed twice).
      const int step = inProgress ? std::atoi(status.c_str()) / 10 : -1;
      if (fresh || (status == "OK" && it->second.status != "OK")) {
        if (!(inProgress && m_terminal)) PrintLine(line);
        m_printed[subject] = Printed{inProgress && m_terminal ? "" : status, step};
      } else if (inProgress && !m_terminal && (step > it->second.step || it->second.status == "OK")) {
        PrintLine(line);  // a step further on, or the file again from the start
        it->second = Printed{status, step};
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
  const auto now = m_now();
  const uint64_t bytes = BytesMoved();
  if (m_rateSubject != m_activeSubject || (!m_samples.empty() && bytes < m_samples.back().second)) {
    m_rateSubject = m_activeSubject;
    m_samples.clear();
  }
  m_samples.emplace_back(now, bytes);
  // The oldest sample kept is the newest one at or before the window's start.
  while (m_samples.size() > 2 && m_samples[1].first <= now - kRateWindow) m_samples.pop_front();
  const auto span = now - m_samples.front().first;
  if (span < kRateFirstShown) return 0;
  return static_cast<double>(bytes - m_samples.front().second) / std::chrono::duration<double>(span).count();
}

namespace {

std::string Composed(const std::string& subject, size_t subjectWidth, int barWidth, int percent,
                     const std::string& rate) {
  std::string line = subject;
  if (line.size() < subjectWidth) line.append(subjectWidth - line.size(), ' ');
  if (barWidth > 0) {
    const int filled = percent * barWidth / 100;
    line += " [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(barWidth - filled), '.') + "]";
  }
  char number[8];
  std::snprintf(number, sizeof number, " %3d%%", percent);
  return line + number + rate;
}

}  // namespace

std::string ConsolePrinter::BarLine(const std::string& subject, int percent, double rate, int columns) {
  const size_t limit = static_cast<size_t>(std::max(1, (columns > 0 ? columns : kDefaultColumns) - 1));
  percent = std::clamp(percent, 0, 100);
  const std::string rateText = rate > 0 ? "  " + HumanRate(rate) : "";
  std::string line = Composed(subject, kSubjectWidth, kBarWidth, percent, rateText);
  if (line.size() <= limit) return line;
  // Short of room: the subject loses its padding, the bar narrows to 10 with
  // the rate, then to 5 without it, then goes; last, the subject is cut.
  for (const auto& [minimum, withRate] : {std::pair{10, true}, std::pair{5, false}}) {
    const std::string tail = withRate ? rateText : "";
    const size_t fixed = Composed(subject, 0, 0, percent, tail).size() + 3;  // " [" and "]"
    if (fixed + static_cast<size_t>(minimum) <= limit)
      return Composed(subject, 0, static_cast<int>(std::min<size_t>(kBarWidth, limit - fixed)), percent, tail);
  }
  line = Composed(subject, 0, 0, percent, "");
  if (line.size() <= limit) return line;
  const std::string number = Composed("", 0, 0, percent, "");
  if (number.size() >= limit) return number.substr(number.size() - limit);
  return subject.substr(0, limit - number.size()) + number;
}

void ConsolePrinter::DrawBar() {
  const int percent = std::clamp(m_activePercent, 0, 100);
  const std::string line = BarLine(m_activeSubject, percent, CurrentRate(), m_columns());
  std::fprintf(m_out, "\r\033[K%s", line.c_str());
  std::fflush(m_out);
  m_barShown = true;
}

void ConsolePrinter::ClearBar() {
  if (!m_barShown) return;
  std::fprintf(m_out, "\r\033[K");
  m_barShown = false;
}

void ConsolePrinter::EndBar() {
  if (!m_barShown) return;
  std::fputc('\n', m_out);
  std::fflush(m_out);
  m_barShown = false;
  // The ended bar stands for its line until the line moves on.
  m_endedSubject = m_activeSubject;
  m_endedPercent = m_activePercent;
}

void ConsolePrinter::Say(const std::string& line) {
  if (m_quiet) return;
  EndBar();
  std::fprintf(m_out, "%s\n", line.c_str());
  std::fflush(m_out);
}

void ConsolePrinter::OnIdle() {
  if (m_quiet || !m_terminal || m_activeSubject.empty()) return;
  if (m_activeSubject == m_endedSubject && m_activePercent == m_endedPercent) return;
  m_endedSubject.clear();
  const auto now = m_now();
  if (now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  DrawBar();
}

void ConsolePrinter::OnMessageBox(const std::string& text, ui::MessageIcon) {
  EndBar();
  std::fprintf(m_out, "%s: %s\n", kMessageBoxCaption, ForTerminal(text).c_str());
  std::fflush(m_out);
}
