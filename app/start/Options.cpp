// The command line, read with the option table, and --help written from it.
#include "app/start/Options.h"

#include <algorithm>

#include "app/start/OptionTable.h"
#include "format/SerialNumberFile.h"

namespace {

// The record's commands: one at a time, each with what it may take.
bool RecordCommandsFit(const Options& o, std::string& why) {
  const int commands = (o.history ? 1 : 0) + (o.exportFormat.empty() ? 0 : 1) + (o.importReport.empty() ? 0 : 1);
  if (commands > 1) why = "--history, --export and --import-report exclude each other";
  else if (commands == 1 && (o.bench || o.benchUnit || o.list || !o.serial.empty()))
    why = "--history, --export and --import-report are commands of their own (not with --bench, --list or --serial)";
  else if (!o.since.empty() && !o.history && o.exportFormat.empty()) why = "--since goes with --export or --history";
  else if (commands == 0 && !o.bench && (!o.record.empty() || !o.station.empty()))
    why = std::string(!o.record.empty() ? "--record" : "--station") +
          " goes with --bench, --history, --export or --import-report";
  return why.empty();
}

// The first of the bench's own options given, in the table's order.
const char* BenchOptionGiven(const std::vector<const CommandLineOption*>& given) {
  for (const CommandLineOption& option : OptionTable())
    if (option.mode == OptionMode::Bench && std::find(given.begin(), given.end(), &option) != given.end())
      return option.name;
  return nullptr;
}

// The bench's options go with --bench only, and a single run serves one device.
bool BenchOptionsFit(const Options& o, const std::vector<const CommandLineOption*>& given, std::string& error) {
  std::string why;
  if (!RecordCommandsFit(o, why)) {
  } else if (!o.bench) {
    if (const char* benchOnly = BenchOptionGiven(given)) why = std::string(benchOnly) + " goes with --bench";
    else if (o.ports.size() > 1) why = "--port is given more than once: only --bench serves several detectors";
    else if (o.drives.size() > 1) why = "--drive is given more than once: only --bench serves several detectors";
  } else if (o.benchUnit) why = "--bench and --bench-unit exclude each other";
  else if (!o.serial.empty())
    why = "--bench gives numbers from a pool (--serials FIRST-LAST) or asks for each (--serials ask), not --serial";
  else if (o.list) why = "--bench and --list exclude each other";
  if (why.empty()) return true;
  error = why;
  return false;
}

// "  -q, --quiet            print only...": the description starts in column
// 26 and its further lines under it.
std::string HelpEntry(const CommandLineOption& option, const OptionHelp& entry) {
  const size_t column = 25;
  std::string head = std::string("  ") + (option.alias ? std::string(option.alias) + ", " : "") + option.name;
  if (entry.argument) head += std::string(" ") + entry.argument;
  head.resize(std::max(column, head.size() + 1), ' ');
  std::string text = head;
  for (const char* c = entry.text; *c; ++c) {
    text += *c;
    if (*c == '\n') text.append(column, ' ');
  }
  return text + "\n";
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool console, std::string& error) {
  Options o;
  std::vector<const CommandLineOption*> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg, value;
    bool hasInline = false;
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasInline = true;
    }
    const CommandLineOption* option = FindOption(name, console);
    if (!option) {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
    if (option->takes == OptionTakes::Value) {
      if (!hasInline && i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return std::nullopt;
      }
      if (!hasInline) value = args[++i];
    } else if (hasInline) {
      error = "option " + name + " takes no value";
      return std::nullopt;
    } else if (option->takes == OptionTakes::SerialNumberIfNext && i + 1 < args.size() &&
               IsFiveDigitSerialNumber(args[i + 1])) {
      value = args[++i];
    }
    if (!option->store(o, value, error)) return std::nullopt;
    given.push_back(option);
  }
  if (!BenchOptionsFit(o, given, error)) return std::nullopt;
  return o;
}

std::string UsageText(const std::string& program, bool console) {
  std::string text = "Usage: " + program + " [OPTIONS]\n\n";
  text += console ? "Finds a Korvex or Olvanta radar detector, downloads its update files and\n"
                    "loads them.\n\n"
                  : "The Korvex universal updater window.\n\n";
  text += "Options:\n";
  for (const CommandLineOption& option : OptionTable())
    if (console || !option.consoleOnly)
      for (const OptionHelp& entry : option.help) text += HelpEntry(option, entry);
  if (console)
    text +=
        "\nExit status:\n"
        "  0    the detector was updated (\"Updating OK\")\n"
        "  2    bad command line, or the detector needs an input that was not given\n"
        "  3    no detector was found in time\n"
        "  4    the download did not deliver the update files: nothing was sent to the\n"
        "       detector\n"
        "  5    the files could not be loaded into the detector (loading began and\n"
        "       failed, the detector failed before it, or its serial number could not\n"
        "       be given)\n"
        "  6    no detector was found in time, and the detector's port was refused to\n"
        "       this user (permission denied: see the group dialout or the package's\n"
        "       udev rule)\n"
        "  7    no detector was found in time, and the detector's port was in use by\n"
        "       another program\n"
        "  129  hung up (SIGHUP: its terminal closed)\n"
        "  130  interrupted (Ctrl-C)\n"
        "  143  terminated (SIGTERM)\n";
  else
    text +=
        "\nExit status:\n"
        "  0    the window was closed (with EXIT or its close box)\n"
        "  1    the window could not be opened (no display)\n"
        "  2    bad command line\n"
        "  5    the window was closed in the middle of a load: the detector is left\n"
        "       partly loaded and must be updated again\n";
  text += "\nKORVEX_TRACE=1 in the environment traces every byte on the serial link to\nstderr.\n";
  return text;
}
