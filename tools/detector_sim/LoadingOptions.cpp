// Parsing of the loading exchange's options.
#include "LoadingOptions.h"

#include <cstdlib>

namespace {

// Turns command-line arguments into the LoadingOptions that steer the simulated loading exchange,
// and supplies the matching help text. ParseLoadingOption gets the index of one argument, decides
// by name whether it is its own, takes the value behind it and writes straight into the options
// struct. Single numbers pass through ParseUnsigned, which refuses an empty text, a leading minus
// sign, trailing characters and values above 32 bits; ParseParts cuts colon-separated values up
// for it. A refused value is reported through `ok` and `error`, not through the return value.
bool ParseUnsigned(const std::string& text, uint32_t& out) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// "A" or "A:B" or "A:B:C" into numbers; missing parts keep their value.
bool ParseParts(const std::string& text, std::vector<uint32_t*> outs) {
  // Traced with "3:2" and two targets: "3" goes to the first, `start` becomes 2, and "2" ends the
  // text, so the result is true. Targets filled before a bad piece keep their new values.
  size_t start = 0;
  for (size_t k = 0; k < outs.size(); ++k) {
    size_t colon = text.find(':', start);
    std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!ParseUnsigned(piece, *outs[k])) return false;
    if (colon == std::string::npos) return true;
    start = colon + 1;
  }
  // All targets are filled but a colon still followed, so the text has too many parts, as "3:2:1"
  // has for two targets.
  return false;
}

}  // namespace

bool ParseLoadingOption(const std::vector<std::string>& args, size_t& i, LoadingOptions& o, bool& ok,
                        std::string& error) {
  const std::string& name = args[i];
  static const char* const kWithValue[] = {"--unit-size",    "--unit-count", "--image-unit-size", "--image-unit-count",
                                           "--fault-load",   "--silent-at",  "--vanish-at",       "--garbage-at",
                                           "--reject-block", "--end-early",  "--store",           "--misstore-serial"};
  bool known = name == "--short-size-reply";
  for (const char* n : kWithValue) known = known || name == n;
  if (!known) return false;
  ok = true;
  if (name == "--short-size-reply") {
    o.shortSizeReply = true;
    return true;
  }
  if (i + 1 >= args.size()) {
    ok = false;
    error = name + " needs a value";
    return true;
  }
  const std::string value = args[++i];
  if (name == "--store") {
    o.outputDir = value;
  } else if (name == "--misstore-serial") {
    o.misstoreSerial = true;
    o.misstoredSerial = value == "none" ? "" : value;
    ok = value == "none" || (value.size() == 5 && value.find_first_not_of("0123456789") == std::string::npos);
  } else if (name == "--unit-size") {
    ok = ParseUnsigned(value, o.unitSize);
  } else if (name == "--unit-count") {
    ok = ParseUnsigned(value, o.unitCount);
  } else if (name == "--image-unit-size") {
    ok = ParseUnsigned(value, o.imageUnitSize) && o.imageUnitSize <= 0xFFFF;
  } else if (name == "--image-unit-count") {
    ok = ParseUnsigned(value, o.imageUnitCount) && o.imageUnitCount <= 0xFFFF;
  } else if (name == "--fault-load") {
    ok = ParseUnsigned(value, o.faultLoad);
  } else if (name == "--end-early") {
    ok = ParseUnsigned(value, o.endEarlyBlock);
  } else if (name == "--reject-block") {
    uint32_t times = 1;
    ok = ParseParts(value, {&o.rejectBlock, &times});
    o.rejectTimes = static_cast<int>(times);
  } else if (name == "--silent-at" || name == "--vanish-at" || name == "--garbage-at") {
    o.faultKind = name == "--silent-at"   ? FaultKind::Silent
                  : name == "--vanish-at" ? FaultKind::Vanish
                                          : FaultKind::Garbage;
    size_t colon = value.find(':');
    ok = ParseLoadStep(value.substr(0, colon), o.silentAt);
    if (ok && colon != std::string::npos) {
      uint32_t times = 0xFFFFFFFF;
      ok = ParseParts(value.substr(colon + 1), {&o.silentBlock, &times});
      o.silentTimes = times == 0xFFFFFFFF ? -1 : static_cast<int>(times);
    }
  }
  if (!ok) error = name + ": bad value '" + value + "'";
  return true;
}

std::string LoadingUsageText() {
  std::string steps;
  for (const auto& s : LoadStepNames()) steps += (steps.empty() ? "" : "|") + s;
  return "Loading exchange (\"s\", \"d\", \"u\"):\n"
         "  --unit-size N         UnitSize of the size reply to \"s\" (default 4096)\n"
         "  --unit-count N        UnitCount of the size reply to \"s\" (default 2048)\n"
         "  --image-unit-size N   UnitSize of the size reply to \"d\"/\"u\" (default 1024, max 65535)\n"
         "  --image-unit-count N  UnitCount of the size reply to \"d\"/\"u\" (default 128, max 65535)\n"
         "  --store DIR           write each load to DIR as NN-C-offsetO-totalT.bin\n"
         "                        (NN: load number, C: command, O: memory offset, T: bytes;\n"
         "                        \"-incomplete\" before .bin when the load was abandoned)\n"
         "Faults (on every load, or only on load N with --fault-load N):\n"
         "  --silent-at STEP[:BLOCK[:TIMES]]  give no answer at STEP (" +
         steps +
         ");\n"
         "                        for block/checksum only at BLOCK (1-based, 0 any);\n"
         "                        TIMES times, or always\n"
         "  --vanish-at STEP[:BLOCK[:TIMES]]  the same, but the terminal closes there (unplugged)\n"
         "  --garbage-at STEP[:BLOCK[:TIMES]] the same, but answer garbage ('#', or a size reply of 0xFF bytes)\n"
         "                        (STEP between: after the --fault-load'th load, every later load)\n"
         "  --reject-block N[:K]  answer 'N' to block N, K times (default 1)\n"
         "  --end-early N         answer 'E' to the checksum of block N\n"
         "  --short-size-reply    send one byte less than a size reply needs\n"
         "  --misstore-serial DIGITS|none  a serial-number load stores these five digits (or no\n"
         "                        number) instead of the number it carried\n";
}
