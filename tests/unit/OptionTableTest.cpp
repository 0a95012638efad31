// The option table is the one list of options: each of its options is told in
// the --help of the front ends that know it and taken by their parser, and
// --help lists no option the parser does not know.
#include <gtest/gtest.h>

#include <sstream>

#include "app/start/OptionTable.h"
#include "app/start/Options.h"

namespace {

// Checks the option table, the help text and the parser against each other, once for each front
// end. HelpHead builds the start of a help entry from the table, and the first test searches the
// help for it, then reads the help's option lines back into the table. The second test covers the
// optional number after --history. The newline in front and the space behind make HelpHead match
// only a whole entry head.
std::string HelpHead(const CommandLineOption& option, const OptionHelp& entry) {
  std::string head = "\n  ";
  if (option.alias) head += std::string(option.alias) + ", ";
  head += option.name;
  if (entry.argument) head += std::string(" ") + entry.argument;
  return head + " ";
}

TEST(OptionTable, EveryOptionIsInTheHelpAndKnownToTheParserOfItsFrontEnds) {
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "console" : "window");
    const std::string help = UsageText(console ? "korvex-updater-cli" : "korvex-updater", console);
    size_t entries = 0;
    for (const CommandLineOption& option : OptionTable()) {
      SCOPED_TRACE(option.name);
      // The window front end must refuse a console-only option and leave it out of its help.
      const bool known = console || !option.consoleOnly;
      for (const char* name : {option.name, option.alias}) {
        if (!name) continue;
        std::vector<std::string> args = {name};
        if (option.takes == OptionTakes::Value) args.push_back("x");
        std::string error;
        // The result is ignored, since "x" may be a bad value for the option; only the error text
        // tells whether the name was known.
        ParseOptions(args, console, error);
        if (known) EXPECT_NE(error.rfind("unknown option", 0), 0u) << error;
        else EXPECT_EQ(error, "unknown option '" + std::string(name) + "'");
      }
      for (const OptionHelp& entry : option.help) {
        EXPECT_EQ(help.find(HelpHead(option, entry)) != std::string::npos, known) << HelpHead(option, entry);
        entries += known ? 1 : 0;
      }
      // The space after the name keeps a longer name with the same beginning from counting.
      const bool named = help.find(std::string(option.name) + ' ') != std::string::npos;
      if (option.internal) {
        EXPECT_TRUE(option.help.empty() && help.find(option.name) == std::string::npos);
      } else if (known) {
        EXPECT_TRUE(named) << "an option with no entry of its own is told under another's";
      }
    }
    // The other way: every option line of the help is one of the table's.
    std::istringstream lines(help);
    size_t optionLines = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  -", 0) != 0) continue;
      ++optionLines;
      // From "  -a, --name ARG  text" this leaves "-a, --name ARG", then "--name ARG", and the
      // lookup below cuts at the space.
      std::string head = line.substr(2, line.find("  ", 2) - 2);
      if (auto comma = head.find(", "); comma != std::string::npos) head = head.substr(comma + 2);
      EXPECT_NE(FindOption(head.substr(0, head.find(' ')), console), nullptr) << line;
    }
    // The searches above stop at a first match, so equal counts also catch an entry printed twice.
    EXPECT_EQ(optionLines, entries);
  }
}

// A --history without a number keeps the serial given earlier, and a later number replaces it.
TEST(OptionTable, HistoryTakesTheNextWordOnlyWhenItIsASerialNumber) {
  struct Row {
    std::vector<std::string> args;
    const char* serial;  // nullptr: a bad command line
  } rows[] = {
      {{"--history"}, ""},
      {{"--history", "12345"}, "12345"},
      {{"--history", "12345", "--history"}, "12345"},
      {{"--history", "12345", "--history", "54321"}, "54321"},
      {{"--history", "--since", "2026-01-01"}, ""},
      {{"--history", "1234"}, nullptr},
  };
  for (const Row& row : rows) {
    std::string error, line;
    for (const auto& a : row.args) line += a + " ";
    auto options = ParseOptions(row.args, /*console=*/true, error);
    if (!row.serial) {
      // Four digits are no serial number, so "1234" is left to be read as an option of its own.
      EXPECT_EQ(error, "unknown option '1234'") << line;
      continue;
    }
    ASSERT_TRUE(options) << line << ": " << error;
    EXPECT_TRUE(options->history) << line;
    EXPECT_EQ(options->historySerial, row.serial) << line;
  }
}

}  // namespace
