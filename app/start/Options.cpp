#include "app/start/Options.h"

#include <cctype>

#include "format/SerialNumberFile.h"
#include "format/UpdateUrls.h"

namespace {

bool StationNameFits(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool IsDateText(const std::string& text) {
  auto digits = [&](size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i)
      if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  };
  // Years the record's times can hold (its clock ends in 2262).
  const bool date = text.size() >= 10 && digits(0, 4) && text[4] == '-' && digits(5, 2) && text[7] == '-' &&
                    digits(8, 2) && std::stoi(text.substr(0, 4)) >= 1970 && std::stoi(text.substr(0, 4)) <= 2200;
  return date && (text.size() == 10 || (text.size() == 24 && text[10] == 'T' && digits(11, 2) && text[13] == ':' &&
                                        digits(14, 2) && text[16] == ':' && digits(17, 2) && text[19] == '.' &&
                                        digits(20, 3) && text[23] == 'Z'));
}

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

// The bench's options go with --bench only, and a single run serves one device.
bool BenchOptionsFit(const Options& o, std::string& error) {
  std::string why;
  if (!RecordCommandsFit(o, why)) {
  } else if (!o.bench) {
    const char* benchOnly = !o.serials.empty() || o.askSerials ? "--serials" : !o.reportFile.empty() ? "--report"
                            : o.count ? "--count" : o.bell ? "--bell" : nullptr;
    if (benchOnly) why = std::string(benchOnly) + " goes with --bench";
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

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool console, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg, inlineValue;
    bool hasInline = false;
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
      hasInline = true;
    }
    auto value = [&](std::string& out) {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto flag = [&](bool& out) {
      if (hasInline) {
        error = "option " + name + " takes no value";
        return false;
      }
      out = true;
      return true;
    };
    bool ok = true;
    if (name == "--help" || name == "-h") ok = flag(o.help);
    else if (name == "--version" || name == "-V") ok = flag(o.version);
    else if (name == "--list") ok = flag(o.list);
    else if (name == "--verbose" || name == "-v") ok = flag(o.verbose);
    else if (name == "--port") {
      ok = value(o.config.port) && (!o.config.port.empty() || (error = "--port needs a device", false));
      if (ok) o.ports.push_back(o.config.port);
    }
    else if (name == "--drive") {
      std::string spec;
      ok = value(spec);
      if (ok) {
        auto eq = spec.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size()) {
          error = "--drive needs ROOT=VOLUME, got '" + spec + "'";
          return std::nullopt;
        }
        o.config.driveRoot = spec.substr(0, eq);
        o.config.driveVolume = spec.substr(eq + 1);
        o.drives.emplace_back(o.config.driveRoot, o.config.driveVolume);
      }
    } else if (name == "--update-server" || name == "--config-server") {
      const bool update = name == "--update-server";
      std::string text;
      ok = value(text);
      if (ok) {
        std::string why;
        auto base = ParseServerBase(text, update ? ServerEndpoint::Update : ServerEndpoint::Config, why);
        if (!base) {
          // The URL itself is not repeated: it may hold a password.
          error = name + " " + why + " (a server base: http[s]://host[:port][/path])";
          return std::nullopt;
        }
        (update ? o.config.updateServerUrl : o.config.configServerUrl) = *base;
      }
    } else if (name == "--ca-file") ok = value(o.config.caFile);
    else if (name == "--proxy") {
      std::string text, why;
      ok = value(text);
      std::optional<std::string> proxy = ok ? ParseProxyUrl(text, why) : std::nullopt;
      if (ok && !proxy) {
        error = "--proxy " + why;
        return std::nullopt;
      }
      if (ok) o.config.proxyUrl = *proxy;
    }
    else if (name == "--log") ok = value(o.logFile);
    else if (console && name == "--serial") {
      ok = value(o.serial);
      if (ok && !IsFiveDigitSerialNumber(o.serial)) {
        error = "--serial needs exactly 5 digits, got '" + o.serial + "'";
        return std::nullopt;
      }
    } else if (console && (name == "--quiet" || name == "-q")) ok = flag(o.quiet);
    else if (console && name == "--wait") {
      std::string text;
      ok = value(text);
      if (ok) {
        bool digits = !text.empty() && text.size() <= 6;
        for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) {
          error = "--wait needs a number of seconds, got '" + text + "'";
          return std::nullopt;
        }
        o.waitSeconds = std::stoi(text);
      }
    } else if (console && name == "--bench") ok = flag(o.bench);
    else if (console && name == "--bench-unit") ok = flag(o.benchUnit) && (o.config.driveAttachedNow = true);
    else if (console && name == "--bench-server-check") ok = flag(o.benchServerCheck);
    else if (console && name == "--serials") {
      ok = value(o.serials) &&
           (!o.serials.empty() || (error = "--serials needs FIRST-LAST, five digits each, or ask", false));
      // The last --serials given counts, as with every option of one value.
      o.askSerials = ok && o.serials == "ask";
      if (o.askSerials) o.serials.clear();
    } else if (console && name == "--bell") ok = flag(o.bell);
    else if (console && name == "--report") ok = value(o.reportFile) && (!o.reportFile.empty() || (error = "--report needs a file", false));
    else if (console && name == "--record") ok = value(o.record) && (!o.record.empty() || (error = "--record needs a file or a PostgreSQL connection", false));
    else if (console && name == "--station") {
      ok = value(o.station);
      if (ok && !StationNameFits(o.station)) {
        error = "--station needs a name of 1 to 64 printable characters";
        return std::nullopt;
      }
    } else if (console && name == "--history") {
      ok = flag(o.history);
      // An optional argument: the serial number, when the next word is one.
      if (ok && i + 1 < args.size() && IsFiveDigitSerialNumber(args[i + 1])) o.historySerial = args[++i];
    } else if (console && name == "--export") {
      ok = value(o.exportFormat);
      if (ok && o.exportFormat != "jsonl" && o.exportFormat != "csv") {
        error = "--export needs jsonl or csv, got '" + o.exportFormat + "'";
        return std::nullopt;
      }
    } else if (console && name == "--since") {
      ok = value(o.since);
      if (ok && !IsDateText(o.since)) {
        error = "--since needs a date from 1970 to 2200, YYYY-MM-DD (or YYYY-MM-DDTHH:MM:SS.mmmZ), got '" + o.since + "'";
        return std::nullopt;
      }
    } else if (console && name == "--import-report")
      ok = value(o.importReport) && (!o.importReport.empty() || (error = "--import-report needs a file", false));
    else if (console && name == "--count") {
      std::string text;
      ok = value(text);
      if (ok) {
        bool digits = !text.empty() && text.size() <= 6;
        for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits || std::stoi(text) == 0) {
          error = "--count needs a number of detectors above 0, got '" + text + "'";
          return std::nullopt;
        }
        o.count = std::stoi(text);
      }
    } else {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
    if (!ok) return std::nullopt;
  }
  if (!BenchOptionsFit(o, error)) return std::nullopt;
  return o;
}

std::string UsageText(const std::string& program, bool console) {
  std::string text = "Usage: " + program + " [OPTIONS]\n\n";
  text += console ? "Finds a Korvex or Olvanta radar detector, downloads its update files and\n"
                    "loads them.\n\n"
                  : "The Korvex universal updater window.\n\n";
  text +=
      "Options:\n"
      "  --port DEVICE          use this serial device as the detector's port\n"
      "                         (no discovery)\n"
      "  --drive ROOT=VOLUME    use this mounted root and volume (block device or\n"
      "                         image) as the detector's drive (no discovery)\n"
      "  --update-server URL    update server to ask instead of the maker's\n"
      "                         (http[s]://host[:port][/path])\n"
      "  --config-server URL    configuration server to ask for the database\n"
      "                         release date\n"
      "  --ca-file FILE         CA certificates that vouch for the configuration\n"
      "                         server\n"
      "  --proxy URL            reach both servers through this web proxy\n"
      "                         (http://host:port)\n"
      "  --log FILE             append a timestamped support log to FILE\n"
      "  --list                 list the serial ports and drives that discovery\n"
      "                         sees, and exit\n";
  if (console)
    text +=
        "  --serial NNNNN         serial number to give a detector that has none\n"
        "  --wait SECONDS         how long to wait for a detector (default 60,\n"
        "                         0 = for ever)\n"
        "  -q, --quiet            print only message boxes and the result\n"
        "  --bench                service bench: update every detector that appears,\n"
        "                         several at once (discovery, or every --port and\n"
        "                         --drive given)\n"
        "  --serials FIRST-LAST   (bench) give a detector without a number the lowest of\n"
        "                         these that the record holds in no state\n"
        "  --serials ask          (bench) ask on the terminal for the number of each\n"
        "                         detector without one: typed or scanned from its label\n"
        "  --record DB            (bench) the record: an SQLite file, or a PostgreSQL\n"
        "                         connection (postgresql://... or key=value; no\n"
        "                         password)\n"
        "  --station NAME         (bench) this station's name in the record\n"
        "                         (default: the computer's name)\n"
        "  --report FILE          (bench) append a JSON line per detector to FILE\n"
        "  --count N              (bench) end after N detectors\n"
        "  --bell                 (bench) ring the terminal's bell when a detector fails\n"
        "                         and when the bench ends\n"
        "  --history [SERIAL]     what the record holds of one serial number, or all\n"
        "  --export jsonl|csv     write the record's units to stdout (--since DATE)\n"
        "  --import-report FILE   take an earlier bench's report and FILE.serials into\n"
        "                         the record\n";
  text +=
      "  -v, --verbose          debug messages on stderr\n"
      "  -V, --version          print the version and exit\n"
      "  -h, --help             print this help and exit\n";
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
