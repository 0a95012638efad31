#include "app/bench/BenchView.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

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

// A piped line of a unit says its state and, in a file, the last 10 % step reached.
std::string PipedLine(const BenchRow& row) {
  std::string line = row.device + ": " + row.state;
  if (!row.file.empty() && row.percent >= 0)
    line += ": " + row.file + " " + std::to_string(row.percent / 10 * 10) + "%";
  return line;
}

}  // namespace

BenchView::BenchView(FILE* out, bool terminal, std::function<int()> columns, std::function<int()> rows)
    : m_out(out), m_terminal(terminal), m_columns(std::move(columns)), m_height(std::move(rows)) {}

std::string BenchView::RowLine(const BenchRow& row, int columns) {
  std::string percent = row.percent >= 0 ? std::to_string(row.percent) + "%" : "";
  if (percent.size() < 4) percent.insert(0, 4 - percent.size(), ' ');
  std::string line = Padded(row.device, 16) + " " + Padded(row.model.empty() ? "-" : row.model, 11) + " " +
                     Padded(row.serial.empty() ? "-" : row.serial, 5) + " " + Padded(row.file, 14) + " " +
                     percent + " " + Padded(RateText(row.rate), 10) + " " + row.state;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const size_t limit = static_cast<size_t>(std::max(10, (columns > 0 ? columns : 80) - 1));
  return line.size() > limit ? line.substr(0, limit) : line;
}

// The bench's output is written by a thread of its own: an output that nobody
// reads (a full pipe, a stopped terminal) holds that thread only, never the
// bench, which goes on serving detectors, writing its report and heeding
// signals. What cannot be queued any more is dropped, and said to be.
struct BenchView::Writer {
  static constexpr size_t kQueueLimit = 1u << 20;
  std::mutex mutex;
  std::condition_variable cv;
  std::string queued;
  size_t dropped = 0;
  bool busy = false;
  bool closing = false;

  void Run(FILE* out) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      cv.wait(lock, [this] { return closing || !queued.empty(); });
      if (queued.empty()) return;
      std::string text;
      text.swap(queued);
      if (dropped) {
        text.insert(0, "[bench: " + std::to_string(dropped) + " bytes of output dropped: nobody was reading it]\n");
        dropped = 0;
      }
      busy = true;
      lock.unlock();
      std::fwrite(text.data(), 1, text.size(), out);
      std::fflush(out);
      lock.lock();
      busy = false;
      cv.notify_all();
    }
  }
};

BenchView::~BenchView() {
  if (!m_writer) return;
  {
    std::lock_guard<std::mutex> lock(m_writer->mutex);
    m_writer->closing = true;
  }
  m_writer->cv.notify_all();
  // A writer held by its output keeps the state it shares with us alive.
  if (Drain(std::chrono::milliseconds(0))) m_writerThread.join();
  else m_writerThread.detach();
}

void BenchView::WriteInBackground() {
  if (m_writer) return;
  m_writer = std::make_shared<Writer>();
  m_writerThread = std::thread([writer = m_writer, out = m_out] { writer->Run(out); });
}

bool BenchView::Drain(std::chrono::milliseconds bound) {
  Flush();
  if (!m_writer) return true;
  std::unique_lock<std::mutex> lock(m_writer->mutex);
  return m_writer->cv.wait_for(lock, bound, [this] { return m_writer->queued.empty() && !m_writer->busy; });
}

void BenchView::Put(const std::string& text) { m_text += text; }

void BenchView::Flush() {
  if (m_text.empty()) return;
  if (!m_writer) {
    std::fwrite(m_text.data(), 1, m_text.size(), m_out);
    std::fflush(m_out);
  } else {
    {
      std::lock_guard<std::mutex> lock(m_writer->mutex);
      if (m_writer->queued.size() + m_text.size() > Writer::kQueueLimit) m_writer->dropped += m_text.size();
      else m_writer->queued += m_text;
    }
    m_writer->cv.notify_all();
  }
  m_text.clear();
}

void BenchView::Show(int unit, const BenchRow& row) {
  m_rows[unit] = row;
  m_dirty = true;
  if (m_terminal) return;
  const std::string line = PipedLine(row);
  if (m_said[unit] == line) return;
  m_said[unit] = line;
  Put(line + "\n");
  Flush();
}

void BenchView::Remove(int unit) {
  m_rows.erase(unit);
  m_said.erase(unit);
  m_dirty = true;
}

void BenchView::Say(const std::string& line) {
  Clear();
  Put(line + "\n");
  if (m_terminal) Draw();
  Flush();
}

void BenchView::Clear() {
  if (!m_terminal || m_drawn == 0) return;
  Put("\r\033[" + std::to_string(m_drawn) + "A\033[J");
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
    Put(RowLine(row, columns) + "\033[K\n");
    ++drawn;
  }
  if (shown < m_rows.size()) {
    std::string more = "... and " + std::to_string(m_rows.size() - shown) + " more in service";
    if (more.size() > static_cast<size_t>(std::max(10, columns - 1))) more.resize(std::max(10, columns - 1));
    Put(more + "\033[K\n");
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
  Flush();
}

void BenchView::Close() {
  Clear();
  m_rows.clear();
  Flush();
}
