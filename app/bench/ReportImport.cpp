#include "app/bench/ReportImport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "format/SerialNumberFile.h"
#include "platform/NamedFile.h"
#include "platform/Sha256.h"
#include "record/RecordExport.h"

namespace {

using nlohmann::json;

constexpr size_t kReportLimit = 256u << 20;

std::string TextOf(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// A serial number written as a string or as a number (20001, or 98 for 00098).
std::string SerialOf(const json& j, const char* key) {
  auto it = j.find(key);
  if (it != j.end() && it->is_number_integer()) {
    const auto n = it->get<long long>();
    return n >= 0 && n <= 99999 ? record::SerialText(static_cast<int>(n)) : it->dump();
  }
  return TextOf(j, key);
}

bool TrueOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() &&
         ((it->is_boolean() && it->get<bool>()) || (it->is_string() && it->get<std::string>() == "true"));
}

}  // namespace

bool UnitFromReportEntry(const std::string& text, record::UnitRecord& u, std::vector<std::string>& others,
                         std::string& why) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    why = e.what();
    return false;
  }
  if (!j.is_object()) {
    why = "not a JSON object";
    return false;
  }
  // Every number the entry names counts: none that is no number is passed over.
  const std::string serial = SerialOf(j, "serial"), came = SerialOf(j, "serial_came"),
                    reported = SerialOf(j, "serial_reported");
  for (const auto& [key, value] : {std::pair{"serial", serial}, {"serial_came", came}, {"serial_reported", reported}})
    if (!value.empty() && !IsFiveDigitSerialNumber(value)) {
      why = std::string("its ") + key + " '" + value + "' is not five digits";
      return false;
    }
  u = {};
  // The same entry imported twice is one unit.
  u.key = "import-" + platform::Sha256Hex(reinterpret_cast<const uint8_t*>(j.dump().data()), j.dump().size());
  u.station = TextOf(j, "station").empty() ? "imported" : TextOf(j, "station");
  u.version = TextOf(j, "version");
  if (!record::ParseIsoTime(TextOf(j, "began"), u.began) || !record::ParseIsoTime(TextOf(j, "ended"), u.ended)) {
    why = "its began or ended is not a time of the report";
    return false;
  }
  u.link = TextOf(j, "link");
  u.device = TextOf(j, "device");
  u.usbPath = TextOf(j, "usb_path");
  u.model = TextOf(j, "model");
  const bool given = TrueOf(j, "serial_given");
  if (given) u.serialGiven = serial;
  u.serialTyped = given && TextOf(j, "serial_source") == "typed";
  u.serialCame = !came.empty() ? came : given ? "" : serial;
  u.serialReported = reported;
  others.clear();
  if (!given && !serial.empty() && serial != u.serialCame) others.push_back(serial);
  u.ok = TextOf(j, "result") == "ok";
  u.status = std::atoi(TextOf(j, "status").c_str());
  u.reason = TextOf(j, "reason");
  if (auto files = j.find("files"); files != j.end() && files->is_array())
    for (const json& f : *files)
      if (f.is_object())
        u.files.push_back(
            {TextOf(f, "kind"), std::strtoull(TextOf(f, "size").c_str(), nullptr, 10), TextOf(f, "sha256")});
  // A report of the first benches names no number reported: a detector that
  // ended ok reported the number it was given (the update waits for it).
  if (u.serialReported.empty() && u.ok && !u.serialGiven.empty()) u.serialReported = u.serialGiven;
  return true;
}

int ImportReport(record::BenchRecord& into, const std::string& report, const char* program) {
  std::string text, error;
  if (!platform::ReadRegularFile(report, kReportLimit, text, error)) {
    std::fprintf(stderr, "%s: --import-report %s: %s\n", program, report.c_str(), error.c_str());
    return 1;
  }
  int units = 0, numbers = 0, unreadable = 0;
  auto fail = [&](const std::string& where, const std::string& why) {
    std::fprintf(stderr, "%s: %s: not taken in: %s\n", program, where.c_str(), why.c_str());
    ++unreadable;
  };
  // The report is a sequence of JSON values, one per line or spread over
  // several (a report that went through `jq .`): each is read whole. A value
  // that cannot be read (a line a power cut left unfinished) is named, and the
  // reading goes on at the line after the one it began on.
  std::istringstream in(text);
  size_t at = 0, counted = 0;
  int line = 1;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    line += static_cast<int>(
        std::count(text.begin() + static_cast<long>(counted), text.begin() + static_cast<long>(at), '\n'));
    counted = at;
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    json value;
    std::string why;
    size_t after = text.size();
    try {
      in >> value;  // one value, and no further
      if (const std::streamoff end = in.tellg(); end >= 0) after = static_cast<size_t>(end);
    } catch (const json::exception& e) {
      why = e.what();
    }
    const std::string where = report + " line " + std::to_string(line);
    if (!why.empty()) {
      fail(where, why);
      const size_t next = text.find('\n', at);
      at = next == std::string::npos ? text.size() : next + 1;
      continue;
    }
    at = std::max(after, at + 1);
    // A list of entries (a report that went through `jq -s`) is its entries.
    const std::vector<json> entries = value.is_array() ? std::vector<json>(value.begin(), value.end())
                                                       : std::vector<json>{value};
    for (const json& entry : entries) {
      record::UnitRecord unit;
      std::vector<std::string> others;
      record::DbError e;
      if (!UnitFromReportEntry(entry.dump(), unit, others, why)) {
        // Refused, it still keeps every number it names from being handed out.
        for (const char* key : {"serial", "serial_came", "serial_reported"})
          if (entry.is_object() && entry.contains(key)) {
            const std::string number = entry[key].is_string() ? entry[key].get<std::string>() : entry[key].dump();
            if (!e && IsFiveDigitSerialNumber(number)) e = into.NoteSeen(number, "imported", "");
          }
        fail(where, why);
        continue;
      }
      e = into.FinishUnit(unit);
      for (const std::string& other : others)
        if (!e) e = into.NoteSeen(other, unit.station, unit.key);
      if (e) {
        fail(where, into.Describe() + ": " + record::FailureWords(e));
        continue;
      }
      ++units;
    }
  }
  // The journal: each number handed out, one per line.
  const std::string journal = report + ".serials";
  std::string numbersText;
  if (platform::NotARegularFile(journal).empty() &&
      platform::ReadRegularFile(journal, kReportLimit, numbersText, error)) {
    int line = 0;
    size_t start = 0;
    while (start < numbersText.size()) {
      size_t end = numbersText.find('\n', start);
      if (end == std::string::npos) end = numbersText.size();
      std::string number = numbersText.substr(start, end - start);
      start = end + 1;
      ++line;
      while (!number.empty() && (number.back() == '\r' || number.back() == ' ' || number.back() == '\t'))
        number.pop_back();
      if (number.empty()) continue;
      const std::string where = journal + " line " + std::to_string(line);
      if (!IsFiveDigitSerialNumber(number)) {
        fail(where, "'" + number + "' is not a five-digit number");
        continue;
      }
      if (record::DbError e = into.NoteHandedOut(number, "imported")) {
        fail(where, into.Describe() + ": " + record::FailureWords(e));
        continue;
      }
      ++numbers;
    }
  } else if (std::filesystem::exists(journal)) {
    fail(journal, error.empty() ? platform::NotARegularFile(journal) : error);
  }
  std::printf("Imported %d unit%s and %d number%s of the journal from %s into %s%s\n", units, units == 1 ? "" : "s",
              numbers, numbers == 1 ? "" : "s", report.c_str(), into.Describe().c_str(),
              unreadable ? ("; " + std::to_string(unreadable) + " entries not taken in (named above)").c_str() : "");
  return unreadable ? 1 : 0;
}
