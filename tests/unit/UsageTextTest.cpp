// --help fits a terminal of 80 columns: no line is wider than 79.
#include <gtest/gtest.h>

#include <sstream>

#include "app/start/Options.h"

namespace {

TEST(UsageText, EveryLineFitsSeventyNineColumns) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "console" : "window");
    const std::string program = console ? "korvex-updater-cli" : "korvex-updater";
    std::istringstream text(UsageText(program, console));
    int lines = 0;
    for (std::string line; std::getline(text, line); ++lines) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_GT(lines, 10);
  }
}

}  // namespace
