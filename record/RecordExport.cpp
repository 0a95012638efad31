#include "record/RecordExport.h"

#include <cstdio>
#include <ctime>

namespace record {

bool UnitRecord::SerialLoaded() const {
  for (const LoadedFile& f : files)
    if (f.kind == "serial number") return true;
  return false;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c >= 0x7F) {
      // Device names and detector replies are outside input: whatever their
      // bytes, the line stays valid JSON (a byte is read as Latin-1).
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string IsoTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

bool ParseIsoTime(const std::string& text, std::chrono::system_clock::time_point& t) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0, used = 0;
  const bool dateOnly = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 &&
                        static_cast<size_t>(used) == text.size();
  if (!dateOnly && !(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &y, &mo, &d, &h, &mi, &s, &ms,
                                 &used) == 7 && static_cast<size_t>(used) == text.size()))
    return false;
  // The clock's own range (nanoseconds since 1970 in 64 bits) ends in 2262.
  if (y < 1970 || y > 2200 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  using namespace std::chrono;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return false;
  t = sys_days(date) + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
  return true;
}

std::string ReportLine(const UnitRecord& r) {
  std::string files = "[";
  for (const auto& f : r.files) {
    if (files.size() > 1) files += ",";
    files += "{\"kind\":" + JsonString(f.kind) + ",\"size\":" + std::to_string(f.size) +
             ",\"sha256\":" + JsonString(f.sha256) + "}";
  }
  files += "]";
  // The first keys are those of the bench's first reports, in their order;
  // later ones are added at the end.
  return "{\"began\":" + JsonString(IsoTime(r.began)) + ",\"ended\":" + JsonString(IsoTime(r.ended)) +
         ",\"link\":" + JsonString(r.link) + ",\"device\":" + JsonString(r.device) +
         ",\"model\":" + JsonString(r.model) + ",\"serial\":" + JsonString(r.Serial()) +
         ",\"serial_given\":" + (r.serialGiven.empty() ? "false" : "true") + ",\"files\":" + files +
         ",\"result\":" + JsonString(r.ok ? "ok" : "failed") + ",\"status\":" + std::to_string(r.status) +
         ",\"reason\":" + JsonString(r.reason) + ",\"station\":" + JsonString(r.station) +
         ",\"version\":" + JsonString(r.version) + ",\"usb_path\":" + JsonString(r.usbPath) +
         ",\"serial_came\":" + JsonString(r.serialCame) + ",\"serial_reported\":" + JsonString(r.serialReported) +
         ",\"serial_source\":" + JsonString(r.SerialSource()) + "}";
}

namespace {

// A cell as a spreadsheet reads it back: quoted, quotes doubled; a cell that
// begins like a formula (a model or device name is outside input) is kept text.
std::string CsvCell(const std::string& text) {
  std::string cell = "\"";
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && std::string("=+-@").find(text[first]) != std::string::npos) cell += "'";
  for (char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  return cell + "\"";
}

}  // namespace

// Columns added later come last: a sheet that reads them by place still reads.
std::string CsvHeader() {
  return "began,ended,station,link,device,usb_path,model,serial,serial_given,serial_came,serial_reported,result,"
         "status,reason,files,serial_source";
}

std::string CsvLine(const UnitRecord& r) {
  std::string files;
  for (const auto& f : r.files) files += (files.empty() ? "" : "; ") + f.kind + " " + std::to_string(f.size) + " " + f.sha256;
  std::string line;
  for (const std::string& cell : {IsoTime(r.began), IsoTime(r.ended), r.station, r.link, r.device, r.usbPath, r.model,
                                  r.Serial(), std::string(r.serialGiven.empty() ? "false" : "true"), r.serialCame,
                                  r.serialReported, std::string(r.ok ? "ok" : "failed"), std::to_string(r.status),
                                  r.reason, files, r.SerialSource()})
    line += (line.empty() ? "" : ",") + CsvCell(cell);
  return line;
}

}  // namespace record
