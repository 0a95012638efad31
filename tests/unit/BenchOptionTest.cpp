// The bench's options of how numbers are given and what it rings: --serials
// ask (the number on each label, typed or scanned) and --bell, both with
// --bench only; their help lines fit a terminal of 80 columns.
#include <gtest/gtest.h>

#include <sstream>

#include "app/start/Options.h"

namespace {

TEST(BenchOption, SerialsAskAndBellGoWithTheBenchOnly) {
  struct Row {
    std::vector<std::string> args;
    const char* error;  // nullptr: taken
    bool ask, bell;
    const char* serials;
  } rows[] = {
      {{"--bench", "--serials", "ask"}, nullptr, true, false, ""},
      {{"--bench", "--serials=ask", "--bell"}, nullptr, true, true, ""},
      {{"--bench", "--serials", "ask", "--serials", "20001-20005"}, nullptr, false, false, "20001-20005"},
      {{"--bench", "--serials", "20001-20005", "--serials", "ask"}, nullptr, true, false, ""},
      {{"--bench"}, nullptr, false, false, ""},
      {{"--serials", "ask"}, "--serials goes with --bench", false, false, ""},
      {{"--bell"}, "--bell goes with --bench", false, false, ""},
      {{"--bench", "--bell=yes"}, "option --bell takes no value", false, false, ""},
      {{"--bench", "--serial", "12345"},
       "--bench gives numbers from a pool (--serials FIRST-LAST) or asks for each (--serials ask), not --serial",
       false,
       false,
       ""},
      {{"--bench", "--serials", ""}, "--serials needs FIRST-LAST, five digits each, or ask", false, false, ""},
  };
  for (const Row& row : rows) {
    std::string error, line;
    for (const auto& a : row.args) line += a + " ";
    auto options = ParseOptions(row.args, /*console=*/true, error);
    if (row.error) {
      EXPECT_FALSE(options) << line;
      EXPECT_EQ(error, row.error) << line;
      continue;
    }
    ASSERT_TRUE(options) << line << ": " << error;
    EXPECT_EQ(options->askSerials, row.ask) << line;
    EXPECT_EQ(options->bell, row.bell) << line;
    EXPECT_EQ(options->serials, row.serials) << line;
  }
  std::string error;
  EXPECT_FALSE(ParseOptions({"--bench", "--bell"}, /*console=*/false, error)) << "the window has no bench";
}

// Each option's lines: the one naming it and those that go on under its words.
TEST(BenchOption, HelpLinesOfTheBenchsNumbersStationAndBellFitEightyColumns) {
  const std::string help = UsageText("korvex-updater-cli", true);
  for (const char* option : {"  --serials FIRST-LAST ", "  --serials ask ", "  --station NAME ", "  --bell "}) {
    const size_t at = help.find(option);
    ASSERT_NE(at, std::string::npos) << option;
    std::istringstream lines(help.substr(at));
    std::string line;
    for (bool first = true; std::getline(lines, line) && (first || line.rfind(std::string(25, ' '), 0) == 0);
         first = false)
      EXPECT_LE(line.size(), 79u) << line;
  }
}

}  // namespace
