#include "app/bench/BenchView.h"

#include <algorithm>

namespace {

std::string Padded(std::string text, size_t width) {
  if (text.size() > width) text = text.substr(0, width);
  text.append(width - text.size(), ' ');
  return text;
}

std::string RateText(double rate) {
  if (rate <= 0) return "";
  char text[32];
  if (rate >= 1024 * 1024) std::snprintf(text, sizeof text, "%.1f MiB/s", rate / (1024 * 1024));
  else std::snprintf(text, sizeof text, "%.1f KiB/s", rate / 1024);
  return text;
}

// The file of a status-log line: "Voice" of "Voice status" and of "Voice file is updating".
std::string FileOf(const std::string& subject) {
  for (const char* tail : {" file is updating", " status"})
    if (auto at = subject.find(tail); at != std::string::npos) return subject.substr(0, at);
  return subject;
}

// A piped line of a unit says its state and, in a file, the last 10 % step reached.
std::string PipedLine(const BenchRow& row) {
  std::string line = row.device + ": " + row.state;
  if (!row.subject.empty() && row.percent >= 0)
    line += ": " + row.subject + " " + std::to_string(row.percent / 10 * 10) + "%";
  return line;
}

}  // namespace

BenchView::BenchView(FILE* out, bool terminal, std::function<int()> columns, std::function<int()> rows)
    : m_out(out), m_terminal(terminal), m_columns(std::move(columns)), m_height(std::move(rows)) {}

std::string BenchView::RowLine(const BenchRow& row, int columns) {
  std::string percent = row.percent >= 0 ? std::to_string(row.percent) + "%" : "";
  if (percent.size() < 4) percent.insert(0, 4 - percent.size(), ' ');
  std::string line = Padded(row.device, 16) + " " + Padded(row.model.empty() ? "-" : row.model, 11) + " " +
                     Padded(row.serial.empty() ? "-" : row.serial, 5) + " " + Padded(FileOf(row.subject), 14) + " " +
                     percent + " " + Padded(RateText(row.rate), 10) + " " + row.state;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const size_t limit = static_cast<size_t>(std::max(10, (columns > 0 ? columns : 80) - 1));
  return line.size() > limit ? line.substr(0, limit) : line;
}

void BenchView::Show(int unit, const BenchRow& row) {
  m_rows[unit] = row;
  m_dirty = true;
  if (m_terminal) return;
  const std::string line = PipedLine(row);
  if (m_said[unit] == line) return;
  m_said[unit] = line;
  std::fprintf(m_out, "%s\n", line.c_str());
  std::fflush(m_out);
}

void BenchView::Remove(int unit) {
  m_rows.erase(unit);
  m_said.erase(unit);
  m_dirty = true;
}

void BenchView::Say(const std::string& line) {
  Clear();
  std::fprintf(m_out, "%s\n", line.c_str());
  if (m_terminal) Draw();
  std::fflush(m_out);
}

void BenchView::Clear() {
  if (!m_terminal || m_drawn == 0) return;
  std::fprintf(m_out, "\r\033[%dA\033[J", m_drawn);
  m_drawn = 0;
}

void BenchView::Draw() {
  const int columns = m_columns ? m_columns() : 80;
  // The live lines and the cursor's line below them fit in the window; the
  // detectors that do not fit are counted on the last line.
  const int height = m_height ? m_height() : 0;
  const size_t room = height > 0 ? static_cast<size_t>(std::max(1, height - 1)) : m_rows.size();
  const size_t shown = m_rows.size() <= room ? m_rows.size() : room - 1;
  size_t drawn = 0;
  for (const auto& [unit, row] : m_rows) {
    if (drawn == shown) break;
    std::fprintf(m_out, "%s\033[K\n", RowLine(row, columns).c_str());
    ++drawn;
  }
  if (shown < m_rows.size()) {
    std::string more = "... and " + std::to_string(m_rows.size() - shown) + " more in service";
    if (more.size() > static_cast<size_t>(std::max(10, columns - 1))) more.resize(std::max(10, columns - 1));
    std::fprintf(m_out, "%s\033[K\n", more.c_str());
    ++drawn;
  }
  m_drawn = static_cast<int>(drawn);
  m_dirty = false;
  m_lastDraw = std::chrono::steady_clock::now();
}

void BenchView::Tick() {
  if (!m_terminal || !m_dirty) return;
  if (std::chrono::steady_clock::now() - m_lastDraw < std::chrono::milliseconds(200)) return;
  Clear();
  Draw();
  std::fflush(m_out);
}

void BenchView::Close() {
  Clear();
  m_rows.clear();
  std::fflush(m_out);
}
