#include "platform/CommandLine.h"

namespace platform {

std::string QuoteCommandLineArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  // Inside quotes, backslashes are plain except in front of a quote, where each
  // pair stands for one backslash and an odd one escapes the quote; so the run
  // in front of a quote, and the one in front of the closing quote, is doubled.
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
    else quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string BuildCommandLine(const std::string& program, const std::vector<std::string>& args, std::string& error) {
  if (program.find('"') != std::string::npos) {
    error = "the program's path holds a quote: " + program;
    return {};
  }
  std::string line;
  line += '"';
  line += program;
  line += '"';
  for (const auto& a : args) {
    line += ' ';
    line += QuoteCommandLineArgument(a);
  }
  return line;
}

}  // namespace platform
