// What the bench shows while it runs. On a terminal: a header, a line per
// detector in service (device, slot, model, serial number, file, percent,
// rate, time left, state) and a count of them, redrawn in place, with a line
// for each detector finished above them. Piped: plain lines, one at each
// change of state and every 10 % of a file. Whatever came from a detector or
// a drive is shown as printable text only (PrintableText.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// One detector in service. Any of its texts may hold bytes that came
// from a detector or a drive; the view shows them only as printable text.
struct BenchRow {
  std::string device;  // the port, or ROOT=VOLUME
  std::string slot;    // the hub slot ("1-2.3"), empty when the system does not tell
  std::string model, serial;
  std::string file;      // the file in progress and its place: "voice 1/4"; empty between files
  std::string state;     // what the unit does, in the bench's words ("loading", "not answering")
  int percent = -1;      // of the file in progress, -1 for none
  double rate = 0;       // bytes per second, 0 when unknown (or the detector is not answering)
  int secondsLeft = -1;  // until the unit is done, -1 while there is no meaningful estimate
  // How long the detector has not answered: on a terminal after the state,
  // "not answering (12 s)"; piped, the state alone is said once.
  int quietSeconds = 0;
};

class BenchView {
 public:
  // `rows`, the terminal's height, bounds the live lines: the cursor cannot go
  // back above the top of the window to redraw lines that scrolled out of it.
  BenchView(FILE* out, bool terminal, std::function<int()> columns, std::function<int()> rows = {});
  ~BenchView();
  BenchView(const BenchView&) = delete;
  BenchView& operator=(const BenchView&) = delete;

  // From now on the output is written by a thread of its own, so that an
  // output nobody reads never holds the caller.
  void WriteInBackground();
  // Waits up to `bound` for what was said to be written; false when the
  // output still holds it.
  bool Drain(std::chrono::milliseconds bound);

  // The row of a unit, shown or changed.
  void Show(int unit, const BenchRow& row);
  // A line that stays (a unit's end, a device that gives no detector).
  void Say(const std::string& line);
  // The terminal's bell, written as it is, in its turn with the rest.
  void Bell();
  void Remove(int unit);
  // A question to the technician ("...: type or scan the number on its
  // label: 123"), drawn below the live lines on a terminal, where the cursor
  // waits after it; piped, its prompt is said once. Empty: no question.
  void SetQuestion(const std::string& prompt, const std::string& typed);
  // Redraws the live lines on a terminal when due.
  void Tick();
  // The live lines go; what follows is printed below the last line said.
  void Close();

  bool Terminal() const { return m_terminal; }

  // What the terminal shows of `rows` on a window `columns` wide and `height`
  // high (0: unbounded): a header, a line per row that fits, and the count of
  // rows in service with the time the longest of them has left. Every line is
  // narrower than the window; a narrow one leaves out the rate first, then the
  // time left, the file, the slot, the model, the percent and the serial
  // number; the device and the state always stay.
  static std::vector<std::string> LiveLines(const std::vector<BenchRow>& rows, int columns, int height = 0);
  // The line of a row as LiveLines shows it alone.
  static std::string RowLine(const BenchRow& row, int columns);

 private:
  void Clear();
  void Draw();
  void Put(const std::string& text);
  void Flush();
  struct Writer;

  FILE* m_out;
  bool m_terminal;
  std::function<int()> m_columns, m_height;
  std::map<int, BenchRow> m_rows;
  std::string m_question, m_typed;
  std::map<int, std::string> m_said;  // piped: the last line said of each unit
  int m_drawn = 0;                    // live lines on the screen now
  bool m_dirty = false;
  std::chrono::steady_clock::time_point m_lastDraw;
  std::string m_text;  // put, not yet flushed
  std::shared_ptr<Writer> m_writer;
  std::thread m_writerThread;
};
