// The lines of a child's output as the bench reads them: whole lines, a last
// line without its newline, and a line past the limit handed over cut at once
// (its end may never come), its rest dropped up to its newline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PipeLineBuffer.h"

namespace {

struct Read {
  std::string text;
  bool cut;
  bool operator==(const Read&) const = default;
};

// What comes out of `chunks` appended in turn, read after each; then the end.
std::vector<Read> LinesOf(const std::vector<std::string>& chunks, bool end) {
  platform::PipeLineBuffer buffer(8);
  std::vector<Read> lines;
  std::string line;
  bool cut = false;
  for (const std::string& chunk : chunks) {
    buffer.Append(chunk.data(), chunk.size());
    while (buffer.Next(line, cut)) lines.push_back({line, cut});
  }
  while (end && buffer.Rest(line, cut)) lines.push_back({line, cut});
  return lines;
}

TEST(PipeLineBuffer, CutsALineThatPassesTheLimitAndDropsItsRest) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    bool end;
    std::vector<Read> lines;
  } cases[] = {
      {"lines in pieces", {"ab", "c\nde", "f\n\n"}, false, {{"abc", false}, {"def", false}, {"", false}}},
      {"a last line without its newline", {"ab\ncd"}, true, {{"ab", false}, {"cd", false}}},
      {"exactly the limit", {"12345678\n"}, false, {{"12345678", false}}},
      {"past the limit, never ended", {"1234", "56789", "0123456789"}, false, {{"12345678", true}}},
      {"past the limit, then ended", {"1234567890abc\nnext\n"}, true, {{"12345678", true}, {"next", false}}},
      {"past the limit at the end", {"1234567890"}, true, {{"12345678", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.chunks, c.end), c.lines);
  }
}

}  // namespace
