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

BenchView::BenchView(FILE* out, bool terminal, std::function<int()> columns)
    : m_out(out), m_terminal(terminal), m_columns(std::move(columns)) {}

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
  for (const auto& [unit, row] : m_rows) std::fprintf(m_out, "%s\033[K\n", RowLine(row, columns).c_str());
  m_drawn = static_cast<int>(m_rows.size());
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
