// The drive mode's command line and its run as a program.
#include <signal.h>

#include <cstdlib>
#include <iostream>

#include "DriveMode.h"

namespace {

// Turns the command line into DriveModeOptions and runs a detector on them until a signal arrives.
// The handler only sets this flag, which DriveModeDetector::Run reads between polls, so a load in
// progress is finished before the program ends.
std::atomic<bool> g_stop{false};
void OnStop(int) { g_stop = true; }

// Length and digits are checked first, so std::stoul gets only valid pairs and cannot throw.
// "0aFF1003" gives the bytes 0A FF 10 03.
bool ParseMarker(const std::string& hex, std::array<uint8_t, 4>& out) {
  if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return true;
}

}  // namespace

// Arguments are taken in pairs, a name and its value, and a repeated option overrides the earlier
// one. On failure the options may be partly filled, so they are usable only when this returns
// true.
bool ParseDriveModeOptions(const std::vector<std::string>& args, DriveModeOptions& o, std::string& error) {
  bool marker = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return false;
    }
    const std::string value = args[++i];
    if (name == "--drive") {
      // Splits at the first '=': "a=b=c" gives root "a" and image "b=c", so only the image path
      // may contain one.
      const auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
        error = "--drive needs ROOT=IMAGE";
        return false;
      }
      o.root = value.substr(0, eq);
      o.image = value.substr(eq + 1);
    } else if (name == "--load-marker") {
      if (!ParseMarker(value, o.commandMarker)) {
        error = "--load-marker needs 8 hex digits";
        return false;
      }
      marker = true;
    } else if (name == "--record") {
      o.recordDir = value;
    } else if (name == "--poll-ms") {
      o.pollMs = std::atoi(value.c_str());
      // atoi returns 0 for text that is no number, so such text, zero and negative values all end
      // up as the default.
      if (o.pollMs <= 0) o.pollMs = 5;
    } else if (name == "--vanish-after-loads") {
      // A negative count means the volume is never taken away, as with the default of -1.
      o.vanishAfterLoads = std::atoi(value.c_str());
    } else if (name == "--misstore-serial") {
      o.misstoreSerial = true;
      // "none" still switches the fault on but leaves the digits empty, which Load takes as
      // leaving the label alone.
      o.misstoredSerial = value == "none" ? "" : value;
      if (value != "none" && (value.size() != 5 || value.find_first_not_of("0123456789") != std::string::npos)) {
        error = "--misstore-serial needs five digits or 'none'";
        return false;
      }
    } else {
      error = "unknown option " + name + " in drive mode";
      return false;
    }
  }
  // The root stands for both paths, since --drive sets them together and refuses an empty half.
  // The marker needs its own flag because four zero bytes are a valid marker and also the default.
  if (o.root.empty() || !marker) {
    error = "drive mode needs --drive ROOT=IMAGE and --load-marker HEX8";
    return false;
  }
  return true;
}

std::string DriveModeUsageText() {
  return "Drive mode (a detector that appears as a removable drive):\n"
         "  --drive ROOT=IMAGE    serve directory ROOT as the drive's files and IMAGE as its\n"
         "                        volume; loads ROOT/test.msc when the load command is in sector 0\n"
         "  --load-marker HEX8    the four bytes that open a command sector\n"
         "  --record DIR          copy each loaded file to DIR/load-NNN.msc, a line in DIR/loads.txt\n"
         "  --poll-ms N           look at sector 0 every N ms (default 5)\n"
         "  --vanish-after-loads N  take the image away (unplugged) after N loads\n"
         "  --misstore-serial DIGITS|none  a serial-number load stores these digits in the label\n"
         "                        (none: leaves it as it was) instead of the number it carried\n";
}

int RunDriveMode(const std::vector<std::string>& args) {
  DriveModeOptions options;
  std::string error;
  if (!ParseDriveModeOptions(args, options, error)) {
    std::cerr << "korvex-detector-sim: " << error << "\n" << DriveModeUsageText();
    return 2;
  }
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Printed after the handlers are in place, so whoever waits for this line may send a signal at
  // once. std::endl flushes it even into a pipe.
  std::cout << "drive " << options.root << " " << options.image << std::endl;
  DriveModeDetector detector(options);
  detector.Run(g_stop);
  return 0;
}
