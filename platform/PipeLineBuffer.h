// The lines of a child's output, cut out of the chunks read from its pipe.
// Bounded: a child that writes without ever ending its line (a loop gone
// wrong, a hostile program) costs at most `limit` bytes, never all memory;
// such a line is handed over marked as cut once it passes the limit, and its
// rest is dropped up to its newline.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace platform {

class PipeLineBuffer {
 public:
  explicit PipeLineBuffer(size_t limit) : m_limit(limit) {}

  void Append(const char* data, size_t size);
  // The next whole line, without its newline; false while none is whole.
  bool Next(std::string& line, bool& cut);
  // At the stream's end: what is left, as a last line without its newline;
  // false when nothing is.
  bool Rest(std::string& line, bool& cut);

 private:
  struct Line {
    std::string text;
    bool cut;
  };
  size_t m_limit;
  std::string m_partial;    // the line begun, at most m_limit bytes
  bool m_dropping = false;  // the line begun was longer: handed over cut, its rest dropped
  std::deque<Line> m_ready;
};

}  // namespace platform
