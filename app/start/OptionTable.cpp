#include "app/start/OptionTable.h"

#include <cctype>
#include <optional>
#include <utility>

#include "app/start/Options.h"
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
  return date && (text.size() == 10 ||
                  (text.size() == 24 && text[10] == 'T' && digits(11, 2) && text[13] == ':' && digits(14, 2) &&
                   text[16] == ':' && digits(17, 2) && text[19] == '.' && digits(20, 3) && text[23] == 'Z'));
}

// Up to six digits, so that stoi cannot overflow.
std::optional<int> SmallCount(const std::string& text) {
  bool digits = !text.empty() && text.size() <= 6;
  for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (!digits) return std::nullopt;
  return std::stoi(text);
}

bool Refuse(std::string& error, std::string why) {
  error = std::move(why);
  return false;
}

// Where a value may be any text but none.
bool KeepText(std::string& kept, const std::string& value, std::string& error, const char* whenEmpty) {
  if (value.empty()) return Refuse(error, whenEmpty);
  kept = value;
  return true;
}

bool KeepServerBase(std::string& kept, const std::string& value, ServerEndpoint endpoint, const char* name,
                    std::string& error) {
  std::string why;
  auto base = ParseServerBase(value, endpoint, why);
  // The URL itself is not repeated: it may hold a password.
  if (!base) return Refuse(error, std::string(name) + " " + why + " (a server base: http[s]://host[:port][/path])");
  kept = *base;
  return true;
}

template <bool Options::*flag>
bool SetFlag(Options& o, const std::string&, std::string&) {
  o.*flag = true;
  return true;
}

std::vector<CommandLineOption> MakeTable() {
  const OptionTakes flag = OptionTakes::Nothing, value = OptionTakes::Value;
  const OptionMode any = OptionMode::Any, bench = OptionMode::Bench;
  const bool console = true, both = false, internal = true, listed = false;
  // Laid out by hand: an option to a few lines, as --help shows it.
  // clang-format off
  return {
      {"--port", nullptr, value, both, any, listed,
       {{"DEVICE", "use this serial device as the detector's port\n"
                   "(no discovery)"}},
       [](Options& o, const std::string& v, std::string& error) {
         if (v.empty()) return Refuse(error, "--port needs a device");
         o.config.port = v;
         o.ports.push_back(v);
         return true;
       }},
      {"--drive", nullptr, value, both, any, listed,
       {{"ROOT=VOLUME", "use this mounted root and volume (block device or\n"
                        "image) as the detector's drive (no discovery)"}},
       [](Options& o, const std::string& v, std::string& error) {
         auto eq = v.find('=');
         if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
           return Refuse(error, "--drive needs ROOT=VOLUME, got '" + v + "'");
         o.config.driveRoot = v.substr(0, eq);
         o.config.driveVolume = v.substr(eq + 1);
         o.drives.emplace_back(o.config.driveRoot, o.config.driveVolume);
         return true;
       }},
      {"--update-server", nullptr, value, both, any, listed,
       {{"URL", "update server to ask instead of the maker's\n"
                "(http[s]://host[:port][/path])"}},
       [](Options& o, const std::string& v, std::string& error) {
         return KeepServerBase(o.config.updateServerUrl, v, ServerEndpoint::Update, "--update-server", error);
       }},
      {"--config-server", nullptr, value, both, any, listed,
       {{"URL", "configuration server to ask for the database\n"
                "release date"}},
       [](Options& o, const std::string& v, std::string& error) {
         return KeepServerBase(o.config.configServerUrl, v, ServerEndpoint::Config, "--config-server", error);
       }},
      {"--ca-file", nullptr, value, both, any, listed,
       {{"FILE", "CA certificates that vouch for the configuration\n"
                 "server"}},
       [](Options& o, const std::string& v, std::string&) {
         o.config.caFile = v;
         return true;
       }},
      {"--proxy", nullptr, value, both, any, listed,
       {{"URL", "reach both servers through this web proxy\n"
                "(http://host:port)"}},
       [](Options& o, const std::string& v, std::string& error) {
         std::string why;
         auto proxy = ParseProxyUrl(v, why);
         if (!proxy) return Refuse(error, "--proxy " + why);
         o.config.proxyUrl = *proxy;
         return true;
       }},
      {"--log", nullptr, value, both, any, listed,
       {{"FILE", "append a timestamped support log to FILE"}},
       [](Options& o, const std::string& v, std::string&) {
         o.logFile = v;
         return true;
       }},
      {"--list", nullptr, flag, both, any, listed,
       {{nullptr, "list the serial ports and drives that discovery\n"
                  "sees, and exit"}},
       SetFlag<&Options::list>},
      {"--serial", nullptr, value, console, any, listed,
       {{"NNNNN", "serial number to give a detector that has none"}},
       [](Options& o, const std::string& v, std::string& error) {
         if (!IsFiveDigitSerialNumber(v)) return Refuse(error, "--serial needs exactly 5 digits, got '" + v + "'");
         o.serial = v;
         return true;
       }},
      {"--wait", nullptr, value, console, any, listed,
       {{"SECONDS", "how long to wait for a detector (default 60,\n"
                    "0 = for ever)"}},
       [](Options& o, const std::string& v, std::string& error) {
         auto seconds = SmallCount(v);
         if (!seconds) return Refuse(error, "--wait needs a number of seconds, got '" + v + "'");
         o.waitSeconds = *seconds;
         return true;
       }},
      {"--quiet", "-q", flag, console, any, listed,
       {{nullptr, "print only message boxes and the result"}},
       SetFlag<&Options::quiet>},
      {"--bench", nullptr, flag, console, any, listed,
       {{nullptr, "service bench: update every detector that appears,\n"
                  "several at once (discovery, or every --port and\n"
                  "--drive given)"}},
       SetFlag<&Options::bench>},
      {"--serials", nullptr, value, console, bench, listed,
       {{"FIRST-LAST", "(bench) give a detector without a number the lowest of\n"
                       "these that the record holds in no state"},
        {"ask", "(bench) ask on the terminal for the number of each\n"
                "detector without one: typed or scanned from its label"}},
       [](Options& o, const std::string& v, std::string& error) {
         if (v.empty()) return Refuse(error, "--serials needs FIRST-LAST, five digits each, or ask");
         // The last --serials given counts, as with every option of one value.
         o.askSerials = v == "ask";
         o.serials = o.askSerials ? "" : v;
         return true;
       }},
      {"--record", nullptr, value, console, any, listed,
       {{"DB", "(bench) the record: an SQLite file, or a PostgreSQL\n"
               "connection (postgresql://... or key=value; no\n"
               "password)"}},
       [](Options& o, const std::string& v, std::string& error) {
         return KeepText(o.record, v, error, "--record needs a file or a PostgreSQL connection");
       }},
      {"--station", nullptr, value, console, any, listed,
       {{"NAME", "(bench) this station's name in the record\n"
                 "(default: the computer's name)"}},
       [](Options& o, const std::string& v, std::string& error) {
         if (!StationNameFits(v)) return Refuse(error, "--station needs a name of 1 to 64 printable characters");
         o.station = v;
         return true;
       }},
      {"--report", nullptr, value, console, bench, listed,
       {{"FILE", "(bench) append a JSON line per detector to FILE"}},
       [](Options& o, const std::string& v, std::string& error) {
         return KeepText(o.reportFile, v, error, "--report needs a file");
       }},
      {"--count", nullptr, value, console, bench, listed,
       {{"N", "(bench) end after N detectors"}},
       [](Options& o, const std::string& v, std::string& error) {
         auto count = SmallCount(v);
         if (!count || *count == 0) return Refuse(error, "--count needs a number of detectors above 0, got '" + v + "'");
         o.count = *count;
         return true;
       }},
      {"--bell", nullptr, flag, console, bench, listed,
       {{nullptr, "(bench) ring the terminal's bell when a detector fails\n"
                  "and when the bench ends"}},
       SetFlag<&Options::bell>},
      {"--history", nullptr, OptionTakes::SerialNumberIfNext, console, any, listed,
       {{"[SERIAL]", "what the record holds of one serial number, or all"}},
       [](Options& o, const std::string& v, std::string&) {
         // A --history without one keeps the number an earlier one took.
         if (!v.empty()) o.historySerial = v;
         o.history = true;
         return true;
       }},
      {"--export", nullptr, value, console, any, listed,
       {{"jsonl|csv", "write the record's units to stdout (--since DATE)"}},
       [](Options& o, const std::string& v, std::string& error) {
         if (v != "jsonl" && v != "csv") return Refuse(error, "--export needs jsonl or csv, got '" + v + "'");
         o.exportFormat = v;
         return true;
       }},
      {"--since", nullptr, value, console, any, listed,
       {},  // told under --export
       [](Options& o, const std::string& v, std::string& error) {
         if (!IsDateText(v))
           return Refuse(error, "--since needs a date from 1970 to 2200, YYYY-MM-DD (or YYYY-MM-DDTHH:MM:SS.mmmZ), got '" +
                                    v + "'");
         o.since = v;
         return true;
       }},
      {"--import-report", nullptr, value, console, any, listed,
       {{"FILE", "take an earlier bench's report and FILE.serials into\n"
                 "the record"}},
       [](Options& o, const std::string& v, std::string& error) {
         return KeepText(o.importReport, v, error, "--import-report needs a file");
       }},
      {"--verbose", "-v", flag, both, any, listed,
       {{nullptr, "debug messages on stderr"}},
       SetFlag<&Options::verbose>},
      {"--version", "-V", flag, both, any, listed,
       {{nullptr, "print the version and exit"}},
       SetFlag<&Options::version>},
      {"--help", "-h", flag, both, any, listed,
       {{nullptr, "print this help and exit"}},
       SetFlag<&Options::help>},
      {"--bench-unit", nullptr, flag, console, any, internal, {},
       [](Options& o, const std::string&, std::string&) {
         // A unit is started for a drive the bench has just seen attached.
         o.config.driveAttachedNow = true;
         o.benchUnit = true;
         return true;
       }},
      {"--bench-server-check", nullptr, flag, console, any, internal, {},
       SetFlag<&Options::benchServerCheck>},
  };
  // clang-format on
}

}  // namespace

const std::vector<CommandLineOption>& OptionTable() {
  static const std::vector<CommandLineOption> table = MakeTable();
  return table;
}

const CommandLineOption* FindOption(const std::string& name, bool console) {
  for (const CommandLineOption& option : OptionTable())
    if ((name == option.name || (option.alias && name == option.alias)) && (console || !option.consoleOnly))
      return &option;
  return nullptr;
}
