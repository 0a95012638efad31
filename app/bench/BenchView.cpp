#include "app/bench/BenchView.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <mutex>

#include "app/bench/PrintableText.h"

namespace {

// The columns before the state, in their order on the line.
enum Column { kDevice, kSlot, kModel, kSerial, kFile, kPercent, kRate, kLeft, kColumns };

constexpr struct {
  const char* title;
  size_t width;
  bool right;     // a figure, aligned to the right
  bool keepTail;  // shortened at its start: the end of a path says most
} kForm[kColumns] = {
    {"DEVICE", 16, false, true}, {"SLOT", 7, false, true}, {"MODEL", 11, false, false}, {"SERIAL", 6, false, false},
    {"FILE", 12, false, false},  {"%", 4, true, false},    {"RATE", 10, true, false},   {"LEFT", 8, true, false},
};

// What a narrow terminal leaves out first. The device and the state stay.
constexpr Column kDropOrder[] = {kRate, kLeft, kFile, kSlot, kModel, kPercent, kSerial};

// The state is cut only when the device and it do not fit; then the device
// gives up columns too, down to this room for the state.
constexpr size_t kLeastState = 8;

// Which columns all the live lines show, so that they line up under the header.
struct Layout {
  bool shown[kColumns];
  size_t device = kForm[kDevice].width;
  size_t state = 0;
};

size_t Width(const std::vector<std::string>& pieces) {
  size_t width = 0;
  for (const std::string& piece : pieces) width += PrintableWidth(piece);
  return width;
}

// `text` as printable text in exactly `width` columns; when it is longer, a
// "~" stands where the rest was left out. An escape is kept whole or not at all.
std::string Fit(const std::string& text, size_t width, bool right = false, bool keepTail = false) {
  const std::vector<std::string> pieces = PrintablePieces(text);
  std::string out;
  if (Width(pieces) <= width) {
    for (const std::string& piece : pieces) out += piece;
  } else if (width > 0) {
    size_t room = width - 1, used = 0;
    if (keepTail) {
      auto it = pieces.end();
      while (it != pieces.begin() && used + PrintableWidth(*(it - 1)) <= room) used += PrintableWidth(*--it);
      out = "~";
      for (; it != pieces.end(); ++it) out += *it;
    } else {
      for (auto it = pieces.begin(); it != pieces.end() && used + PrintableWidth(*it) <= room; ++it) {
        out += *it;
        used += PrintableWidth(*it);
      }
      out += "~";
    }
  }
  const std::string pad(width - PrintableWidth(out), ' ');
  return right ? pad + out : out + pad;
}

// Never wider than its column: a figure is shown whole or not at all.
std::string RateText(double rate) {
  if (!(rate > 0)) return "";
  static const char* const kUnits[] = {"KiB/s", "MiB/s", "GiB/s", "TiB/s"};
  double value = rate / 1024;
  size_t unit = 0;
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) value /= 1024, ++unit;
  if (value >= 999.5) return ">999 TiB/s";
  char text[32];
  std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

std::string LeftText(int seconds) {
  if (seconds < 0) return "";
  if (seconds >= 100 * 3600) return "100+ h";
  char text[16];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

// The terminal's last column is left free: a line that fills it may wrap,
// and the redraw would then go back over one line too few.
size_t Usable(int columns) { return static_cast<size_t>(std::max(10, (columns > 0 ? columns : 80) - 1)); }

// The state as a live row shows it: with how long the detector has been quiet.
std::string LiveState(const BenchRow& row) {
  return row.quietSeconds > 0 ? row.state + " (" + std::to_string(row.quietSeconds) + " s)" : row.state;
}

// The first `shown` rows decide: columns go until the widest of their states fits.
Layout LayoutFor(const std::vector<BenchRow>& rows, size_t shown, size_t usable) {
  Layout layout;
  std::fill(std::begin(layout.shown), std::end(layout.shown), true);
  // A system that does not tell the hub slots gets no empty column for them.
  layout.shown[kSlot] = std::any_of(rows.begin(), rows.begin() + shown,
                                    [](const BenchRow& r) { return !r.slot.empty(); });
  size_t state = std::string("STATE").size();
  for (size_t i = 0; i < shown; ++i) state = std::max(state, Width(PrintablePieces(LiveState(rows[i]))));
  auto before = [&] {
    size_t used = 0;
    for (int c = 0; c < kColumns; ++c)
      if (layout.shown[c]) used += (c == kDevice ? layout.device : kForm[c].width) + 1;
    return used;
  };
  for (Column c : kDropOrder) {
    if (before() + state <= usable) break;
    layout.shown[c] = false;
  }
  if (before() + state > usable) layout.device = std::min(layout.device, usable - 1 - kLeastState);
  layout.state = usable - before();
  return layout;
}

std::string Line(const std::string (&cells)[kColumns], const std::string& state, const Layout& layout) {
  std::string line;
  for (int c = 0; c < kColumns; ++c)
    if (layout.shown[c])
      line += Fit(cells[c], c == kDevice ? layout.device : kForm[c].width, kForm[c].right, kForm[c].keepTail) + " ";
  line += Fit(state, layout.state);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string HeaderLine(const Layout& layout) {
  std::string titles[kColumns];
  for (int c = 0; c < kColumns; ++c) titles[c] = kForm[c].title;
  return Line(titles, "STATE", layout);
}

std::string RowText(const BenchRow& row, const Layout& layout) {
  const std::string cells[kColumns] = {row.device,
                                       row.slot,
                                       row.model.empty() ? "-" : row.model,
                                       row.serial.empty() ? "-" : row.serial,
                                       row.file,
                                       row.percent >= 0 ? std::to_string(row.percent) + "%" : "",
                                       RateText(row.rate),
                                       LeftText(row.secondsLeft)};
  return Line(cells, LiveState(row), layout);
}

// "6 in service (2 not shown), about 2:10 left": the units run side by side,
// so the bench is done when the one with the most left is.
std::string FooterLine(const std::vector<BenchRow>& rows, size_t shown, size_t usable) {
  std::string count = std::to_string(rows.size()) + " in service";
  if (shown < rows.size()) count += " (" + std::to_string(rows.size() - shown) + " not shown)";
  int longest = -1;
  for (const BenchRow& row : rows) longest = std::max(longest, row.secondsLeft);
  const std::string left = longest >= 0 ? ", about " + LeftText(longest) + " left" : "";
  if (count.size() + left.size() <= usable) return count + left;
  return count.size() <= usable ? count : Fit(count, usable);
}

// A piped line of a unit says its state and, in a file, the last 10 % step reached.
std::string PipedLine(const BenchRow& row) {
  std::string line = PrintableText(row.device);
  if (!row.slot.empty()) line += " (USB " + PrintableText(row.slot) + ")";
  line += ": " + PrintableText(row.state);
  if (!row.file.empty() && row.percent >= 0)
    line += ": " + PrintableText(row.file) + " " + std::to_string(row.percent / 10 * 10) + "%";
  return line;
}

}  // namespace

BenchView::BenchView(FILE* out, bool terminal, std::function<int()> columns, std::function<int()> rows)
    : m_out(out), m_terminal(terminal), m_columns(std::move(columns)), m_height(std::move(rows)) {}

std::vector<std::string> BenchView::LiveLines(const std::vector<BenchRow>& rows, int columns, int height) {
  if (rows.empty()) return {};
  const size_t usable = Usable(columns);
  // The live lines and the cursor's line below them fit in the window: the
  // cursor cannot go back above its top. A header over no row is left out.
  const size_t room = height > 0 ? static_cast<size_t>(std::max(1, height - 1)) : rows.size() + 2;
  const size_t shown = rows.size() + 2 <= room ? rows.size() : room >= 3 ? room - 2 : 0;
  std::vector<std::string> lines;
  if (shown > 0) {
    const Layout layout = LayoutFor(rows, shown, usable);
    lines.push_back(HeaderLine(layout));
    for (size_t i = 0; i < shown; ++i) lines.push_back(RowText(rows[i], layout));
  }
  lines.push_back(FooterLine(rows, shown, usable));
  return lines;
}

std::string BenchView::RowLine(const BenchRow& row, int columns) { return LiveLines({row}, columns)[1]; }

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
  Put(PrintableText(line) + "\n");
  if (m_terminal) Draw();
  Flush();
}

void BenchView::Bell() {
  Put("\a");
  Flush();
}

void BenchView::Clear() {
  if (!m_terminal || m_drawn == 0) return;
  Put("\r\033[" + std::to_string(m_drawn) + "A\033[J");
  m_drawn = 0;
}

void BenchView::Draw() {
  std::vector<BenchRow> rows;
  for (const auto& [unit, row] : m_rows) rows.push_back(row);
  const int columns = m_columns ? m_columns() : 80;
  const int height = m_height ? m_height() : 0;
  const bool asking = !m_question.empty();
  std::vector<std::string> lines = LiveLines(rows, columns, asking && height > 0 ? std::max(1, height - 1) : height);
  if (asking) {
    // The typed end stays in view: a long prompt gives way from its start.
    const std::vector<std::string> pieces = PrintablePieces(m_question + ": " + m_typed);
    const size_t usable = Usable(columns);
    size_t width = 0, first = pieces.size();
    while (first > 0 && width + PrintableWidth(pieces[first - 1]) <= usable) width += PrintableWidth(pieces[--first]);
    std::string line = first > 0 ? "~" : "";
    if (first > 0 && first < pieces.size()) ++first;  // room for the mark
    for (size_t i = first; i < pieces.size(); ++i) line += pieces[i];
    lines.push_back(line);
  }
  for (const std::string& line : lines) Put(line + "\033[K\n");
  m_drawn = static_cast<int>(lines.size());
  m_dirty = false;
  m_lastDraw = std::chrono::steady_clock::now();
}

void BenchView::SetQuestion(const std::string& prompt, const std::string& typed) {
  if (prompt == m_question && typed == m_typed) return;
  if (!m_terminal && !prompt.empty() && prompt != m_question) {
    Put(PrintableText(prompt) + ":\n");
    Flush();
  }
  m_question = prompt;
  m_typed = typed;
  m_dirty = true;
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
