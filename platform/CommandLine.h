// A Windows command line from a program and its arguments, written so that the
// standard parser (CommandLineToArgvW, and the C runtime's, which reads it the
// same way) gives every argument back unchanged: blanks, quotes, backslashes
// before quotes and at the end, empty arguments.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One argument, quoted only when it must be.
std::string QuoteCommandLineArgument(const std::string& argument);
// The program (always quoted: its path is read by simpler rules, with no
// escapes, so it must hold no quote) and the arguments, one blank between them.
// Empty, with a message in `error`, for a program path holding a quote.
std::string BuildCommandLine(const std::string& program, const std::vector<std::string>& args, std::string& error);

}  // namespace platform
