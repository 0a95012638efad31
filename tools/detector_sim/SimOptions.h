// The simulator's command line. Each part of the conversation keeps its options
// in its own block of SimOptions and adds its lines to ParseSimOptions and the
// usage text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "LoadingExchange.h"

struct SimOptions {
  // Identification.
  std::string model = "Korvex Quill";  // the name the detector reports
  std::string serial = "12345";        // five digits, or empty: no serial number yet
  int replyDelayMs = 0;                // before every answer
  int silentAfter = -1;                // stop answering after this many identification replies
  int vanishAfter = -1;                // close the terminal after this many identification replies
  // The loading exchange.
  LoadingOptions loading;
  // Where to serve: -1 makes a new pseudo-terminal; otherwise an inherited master end.
  int masterFd = -1;
};

// Parses the arguments (without the program name). Nothing and a message on error;
// `help` set when --help was asked for.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, bool& help, std::string& error);
std::string SimUsageText();
