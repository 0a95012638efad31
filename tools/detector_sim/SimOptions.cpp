// Parsing of the simulator's options.
#include "SimOptions.h"

#include <cstdlib>

#include "LoadingOptions.h"

namespace {

// Succeeds only when the whole text is a decimal number from 0 to 1000000000; "20ms" fails because
// strtol stops at the 'm'. Text too large for a long comes back as LONG_MAX, which the upper bound
// rejects too, and the bound keeps the cast to int lossless. `out` is untouched on failure.
bool ParseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < 0 || v > 1000000000) return false;
  out = static_cast<int>(v);
  return true;
}

bool IsSerialNumber(const std::string& s) {
  if (s.size() != 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, bool& help, std::string& error) {
  SimOptions o;
  help = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Moves the loop's own `i` onto the value, so the next round starts at the following option.
    // The next argument is taken whatever it looks like: "--model --serial" sets the model to
    // "--serial".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](int& out) {
      std::string text;
      if (!value(text)) return false;
      if (!ParseInt(text, out)) {
        error = name + " needs a number, not '" + text + "'";
        return false;
      }
      return true;
    };
    bool ok = true;
    if (name == "--help" || name == "-h") {
      help = true;
    } else if (name == "--model") {
      ok = value(o.model);
    } else if (name == "--serial") {
      ok = value(o.serial);
      // Cleared before the digit check, which would otherwise refuse "none"; empty is how
      // SimOptions says there is no serial number.
      if (ok && o.serial == "none") o.serial.clear();
      if (ok && !o.serial.empty() && !IsSerialNumber(o.serial)) {
        error = "--serial needs five digits or 'none'";
        ok = false;
      }
    } else if (name == "--reply-delay") {
      ok = number(o.replyDelayMs);
    } else if (name == "--silent-after") {
      ok = number(o.silentAfter);
    } else if (name == "--vanish-after") {
      ok = number(o.vanishAfter);
    } else if (name == "--master-fd") {
      ok = number(o.masterFd);
    } else if (ParseLoadingOption(args, i, o.loading, ok, error)) {
    } else {
      error = "unknown option " + name;
      ok = false;
    }
    // Also catches a bad value from ParseLoadingOption, which still claims the option and reports
    // through `ok` and `error`. --help doesn't end the loop, so a bad option after it still fails
    // the parse.
    if (!ok) return std::nullopt;
  }
  return o;
}

std::string SimUsageText() {
  return "usage: korvex-detector-sim [options]\n"
         "Serves a virtual detector on a new pseudo-terminal and prints its device path\n"
         "on the first line of output.\n"
         "  --model NAME          the model name it reports (default \"Korvex Quill\")\n"
         "  --serial NNNNN|none   its serial number, or none (default 12345)\n"
         "  --reply-delay MS      wait before every answer\n"
         "  --silent-after N      stop answering after N identification replies\n"
         "  --vanish-after N      close the terminal after N identification replies\n"
         "  --master-fd FD        serve on this inherited pseudo-terminal master instead\n" +
         LoadingUsageText();
}
