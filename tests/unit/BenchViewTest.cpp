// The text of detectors and drives shown as text only.
#include <gtest/gtest.h>

#include <string>

#include "app/bench/PrintableText.h"

namespace {

using namespace std::string_literals;

TEST(PrintableText, EscapesWhatATerminalWouldObeyOrMeasureOtherwise) {
  const struct {
    std::string text, shown;
    size_t width;
  } cases[] = {
      {"KorvexSolT", "KorvexSolT", 10},
      {"\x1b[2J", "\\x1b[2J", 7},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", 16},
      {"A\rB", "A\\x0dB", 6},
      {"Kor\0vex"s, "Kor\\x00vex", 10},
      {"\x7f", "\\x7f", 4},
      {"\x9b", "\\x9b", 4},                              // C1 CSI, a byte alone
      {"\xc2\x9b", "\\xc2\\x9b", 8},                     // C1 CSI in UTF-8
      {"Korvex \xc3\x84rc", "Korvex \xc3\x84rc", 10},    // Latin
      {"\xd0\x9a\xd0\xbe\xd1\x80", "\xd0\x9a\xd0\xbe\xd1\x80", 3},  // Cyrillic
      {"\xe2\x80\xa6", "\xe2\x80\xa6", 1},               // an ellipsis
      {"\xc0\xaf", "\\xc0\\xaf", 8},                     // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", 12},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", 16},  // beyond Unicode
      {"\xc3", "\\xc3", 4},                              // cut short
      {"\xc3(", "\\xc3(", 5},                            // what follows a stray lead byte stays
      {"\xe6\x97\xa5", "\\xe6\\x97\\xa5", 12},           // two columns wide
      {"e\xcc\x81", "e\\xcc\\x81", 9},                   // a combining mark: no column
      {"\xe2\x80\xae", "\\xe2\\x80\\xae", 12},           // right-to-left override
      {"\xf0\x9f\x98\x80", "\\xf0\\x9f\\x98\\x80", 16},  // an emoji
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(PrintableText(c.text), c.shown);
    EXPECT_EQ(PrintableWidth(c.shown), c.width);
    EXPECT_EQ(PrintableText(c.shown), c.shown);  // what it shows is printable as it is
  }
}

}  // namespace
