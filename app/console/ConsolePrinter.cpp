#include "app/console/ConsolePrinter.h"

#include <algorithm>
#include <sstream>

#include "app/ControlIds.h"
#include "app/bench/PrintableText.h"
#include "core/DeviceState.h"
#include "platform/TerminalWidth.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultColumns = 80;
constexpr size_t kSubjectWidth = 28;
constexpr int kBarWidth = 30;

// The window's texts end lines with \r\n; a terminal wants \n.
std::string ForTerminal(const std::string& text) {
  // Trailing newlines go too, because the callers add their own.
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

std::string HumanRate(double bytesPerSecond) {
  char buf[32];
  if (bytesPerSecond >= 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f MiB/s", bytesPerSecond / (1024 * 1024));
  else std::snprintf(buf, sizeof buf, "%.1f KiB/s", bytesPerSecond / 1024);
  return buf;
}

}  // namespace

ConsolePrinter::ConsolePrinter(FILE* out, bool quiet, bool terminal, RunWatch& watch, std::function<int()> columns,
                               std::function<Clock::time_point()> now)
    : m_out(out),
      m_quiet(quiet),
      m_terminal(terminal),
      m_columns(std::move(columns)),
      m_now(std::move(now)),
      m_watch(watch) {
  if (!m_columns) m_columns = [out] { return platform::TerminalColumns(out); };
  if (!m_now) m_now = [] { return Clock::now(); };
}

namespace {

// "Loading voice (1/4)"; empty when no file is on its way.
std::string FileSubject(const RunSnapshot& s) {
  if ((s.phase != RunPhase::Downloading && s.phase != RunPhase::Loading) || s.fileKind.empty()) return "";
  std::string words = std::string(s.phase == RunPhase::Downloading ? "Downloading " : "Loading ") + s.fileKind;
  if (s.fileIndex > 0) words += " (" + std::to_string(s.fileIndex) + "/" + std::to_string(s.fileCount) + ")";
  return words;
}

}  // namespace

std::string ConsolePrinter::BarSubject(const RunSnapshot& s) {
  std::string words = FileSubject(s);
  if (!words.empty() && s.NotAnswering()) words += ": not answering (" + std::to_string(s.quietSeconds) + " s)";
  return words;
}

std::string ConsolePrinter::DetectorLine(const RunSnapshot& s) {
  // Identified once past its identification: a detector without a number is
  // asked for one, or loads on without.
  if (s.model.empty() || s.phase == RunPhase::Waiting || s.phase == RunPhase::Identifying) return "";
  return "Detector: " + PrintableText(s.model) +
         (s.serialNow.empty() ? ", no serial number" : ", serial number " + PrintableText(s.serialNow));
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
      m_detectorNamed = false;
      m_activeSubject.clear();
      ClearBar();
      return;
    }
    const RunSnapshot& snapshot = m_watch.Look();
    const std::string subject = BarSubject(snapshot);
    // The file's identity, not its words: the bar's words change as the
    // detector goes quiet and answers again.
    const std::string file = subject.empty() ? ""
                                             : std::string(RunPhaseToken(snapshot.phase)) + " " + snapshot.fileKind;
    // Named under the log's head ("Detector is connected." and its rule) when
    // it is identified by then, else as soon as it is.
    const auto nameDetector = [&] {
      if (m_detectorNamed) return;
      const std::string named = DetectorLine(snapshot);
      if (!named.empty()) PrintLine(named);
      m_detectorNamed = !named.empty();
    };
    const std::vector<std::string> lines = Lines(text);
    m_printed.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i == 2) nameDetector();
      Printed& printed = m_printed[i];
      // The log is built in order: the line of the file in progress is its last.
      const bool inProgress = !file.empty() && i + 1 == lines.size();
      if (!inProgress) {
        if (lines[i] != printed.text) PrintLine(lines[i]);
        printed = Printed{lines[i], "", -1};
        continue;
      }
      // A new file in progress is printed when it appears; piped, again at
      // each tenth of it that it reaches (the log is sampled, so a step may be
      // passed over, never printed twice).
      const int step = std::max(0, snapshot.Percent()) / 10;
      if (m_terminal) {
        printed = Printed{"", file, step};
      } else if (printed.file != file || step > printed.step) {
        PrintLine(lines[i]);
        printed = Printed{lines[i], file, step};
      }
    }
    nameDetector();
    m_activeSubject = subject;
    m_activePercent = std::max(0, snapshot.Percent());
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

namespace {

// A width of 0 leaves out the padding or the bar. The percentage must already lie in 0 to 100, or
// the count of dots would go negative and become a huge string length.
std::string Composed(const std::string& subject, size_t subjectWidth, int barWidth, int percent,
                     const std::string& rate) {
  std::string line = subject;
  if (line.size() < subjectWidth) line.append(subjectWidth - line.size(), ' ');
  if (barWidth > 0) {
    // Rounded down: 42% of 30 cells fills 12, and the bar is full only at 100%.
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
    // Everything but the bar's cells. With 60 columns the limit is 59; a 20-character subject and
    // an 11-character rate make 20 + 5 + 11 + 3 = 39, leaving a bar of 20. With 45 columns the
    // rate no longer fits beside 10 cells, so it goes and the bar gets 44 - 28 = 16.
    const size_t fixed = Composed(subject, 0, 0, percent, tail).size() + 3;  // " [" and "]"
    if (fixed + static_cast<size_t>(minimum) <= limit)
      return Composed(subject, 0, static_cast<int>(std::min<size_t>(kBarWidth, limit - fixed)), percent, tail);
  }
  line = Composed(subject, 0, 0, percent, "");
  if (line.size() <= limit) return line;
  const std::string number = Composed("", 0, 0, percent, "");
  // On a very narrow terminal the right end of the number survives: 4 columns leave 3 characters,
  // "42%" of "  42%".
  if (number.size() >= limit) return number.substr(number.size() - limit);
  return subject.substr(0, limit - number.size()) + number;
}

void ConsolePrinter::DrawBar(const RunSnapshot& snapshot) {
  const int percent = std::clamp(m_activePercent, 0, 100);
  const std::string line = BarLine(m_activeSubject, percent, snapshot.rate, m_columns());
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
  // Ends the bar rather than erasing it, so the progress reached stays readable above the new
  // line.
  EndBar();
  std::fprintf(m_out, "%s\n", line.c_str());
  std::fflush(m_out);
}

void ConsolePrinter::OnIdle() {
  if (m_quiet) return;
  if (!m_terminal) {
    SayWhetherAnswering(m_watch.Look());
    return;
  }
  if (m_activeSubject.empty()) return;
  const RunSnapshot& snapshot = m_watch.Look();
  const std::string subject = BarSubject(snapshot);
  if (subject.empty()) return;  // the log's next text says what follows
  m_activeSubject = subject;
  m_activePercent = std::max(0, snapshot.Percent());
  if (m_activeSubject == m_endedSubject && m_activePercent == m_endedPercent) return;
  m_endedSubject.clear();
  const auto now = m_now();
  if (now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  DrawBar(snapshot);
}

void ConsolePrinter::OnMessageBox(const std::string& text, ui::MessageIcon) {
  EndBar();
  std::fprintf(m_out, "%s: %s\n", kMessageBoxCaption, ForTerminal(text).c_str());
  std::fflush(m_out);
}

// Piped there is no bar to show it: a stall is said when it begins and when
// it ends, once each.
void ConsolePrinter::SayWhetherAnswering(const RunSnapshot& snapshot) {
  const std::string subject = FileSubject(snapshot);
  // A stall that ended with its file: the log's next lines say how.
  if (subject != m_quietFile) m_quietFile.clear();
  if (subject.empty()) return;
  if (snapshot.NotAnswering() && m_quietFile.empty()) {
    m_quietFile = subject;
    PrintLine(subject + ": not answering");
  } else if (!snapshot.NotAnswering() && !m_quietFile.empty()) {
    PrintLine(m_quietFile + ": answering again");
    m_quietFile.clear();
  } else {
    return;
  }
  std::fflush(m_out);
}
