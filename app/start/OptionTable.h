// Every option of the command line, once: what it is called, what it takes,
// which front end knows it, how its value is checked and kept, and its lines
// in --help. The parser and --help both read this table (and the manual pages
// are made from --help), so an option cannot be known to one and not the
// other.
#pragma once

#include <string>
#include <vector>

struct Options;

enum class OptionTakes {
  Nothing,             // a flag: "--name=value" is refused
  Value,               // the next word, or what follows '='
  SerialNumberIfNext,  // a flag that also takes the next word when it is a serial number
};

enum class OptionMode {
  Any,
  Bench,  // given without --bench, a bad command line
};

// One entry of --help: the argument as shown ("--serials" has two) and what it
// does, broken by hand into lines of the help's width ('\n' between them).
struct OptionHelp {
  const char* argument;  // nullptr: none
  const char* text;
};

struct CommandLineOption {
  const char* name;   // "--quiet"
  const char* alias;  // "-q", or nullptr
  OptionTakes takes;
  bool consoleOnly;  // the window does not know it
  OptionMode mode;
  bool internal;  // given by one of our programs to another: not in --help
  // Empty for an internal option, and for one told under another's entry.
  std::vector<OptionHelp> help;
  // Checks the value (empty for a flag) and keeps it; on a bad one, false
  // with the one-line error.
  bool (*store)(Options& options, const std::string& value, std::string& error);
};

// In the order of --help.
const std::vector<CommandLineOption>& OptionTable();
// The option called `name` (or its alias) that this front end knows; nullptr
// when none.
const CommandLineOption* FindOption(const std::string& name, bool console);
