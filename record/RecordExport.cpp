#include "record/RecordExport.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

namespace record {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (no overlong form,
// no surrogate, nothing past U+10FFFF), or 0 when the byte there begins none.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  const auto follows = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const bool second = lead == 0xE0 ? follows(1, 0xA0) : lead == 0xED ? follows(1, 0x80, 0x9F) : follows(1);
    return second && follows(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const bool second = lead == 0xF0 ? follows(1, 0x90) : lead == 0xF4 ? follows(1, 0x80, 0x8F) : follows(1);
    return second && follows(2) && follows(3) ? 4 : 0;
  }
  return 0;
}

// Device names and detector replies are outside input: text that is UTF-8
// goes out as it is; a byte that belongs to no UTF-8 character is read as
// Latin-1, as the report always read such bytes, so that the line stays JSON
// and no byte's value is lost.
std::string AsUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (const size_t length = Utf8SequenceAt(text, at)) {
      out.append(text, at, length);
      at += length;
    } else {
      const auto c = static_cast<unsigned char>(text[at++]);
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// nlohmann writes backspace and form feed as \b and \f and DEL as itself;
// the report has always written them as \u0008, \u000c and \u007f. A
// backslash in the dump always begins an escape, and a 0x7F byte in UTF-8 is
// DEL alone.
std::string WithReportEscapes(const std::string& dumped) {
  std::string out;
  out.reserve(dumped.size());
  for (size_t at = 0; at < dumped.size(); ++at) {
    const char c = dumped[at];
    if (c == '\\' && at + 1 < dumped.size()) {
      const char next = dumped[++at];
      out += next == 'b' ? "\\u0008" : next == 'f' ? "\\u000c" : std::string{'\\', next};
    } else if (c == '\x7F') {
      out += "\\u007f";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool UnitRecord::SerialLoaded() const {
  for (const LoadedFile& f : files)
    if (f.kind == "serial number") return true;
  return false;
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
  if (!dateOnly &&
      !(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &y, &mo, &d, &h, &mi, &s, &ms, &used) == 7 &&
        static_cast<size_t>(used) == text.size()))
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
  // Keys in the order written: the first are those of the bench's first
  // reports, later ones are added at the end.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& f : r.files)
    files.push_back({{"kind", AsUtf8(f.kind)}, {"size", f.size}, {"sha256", AsUtf8(f.sha256)}});
  const nlohmann::ordered_json line = {
      {"began", IsoTime(r.began)},
      {"ended", IsoTime(r.ended)},
      {"link", AsUtf8(r.link)},
      {"device", AsUtf8(r.device)},
      {"model", AsUtf8(r.model)},
      {"serial", AsUtf8(r.Serial())},
      {"serial_given", !r.serialGiven.empty()},
      {"files", files},
      {"result", r.ok ? "ok" : "failed"},
      {"status", r.status},
      {"reason", AsUtf8(r.reason)},
      {"station", AsUtf8(r.station)},
      {"version", AsUtf8(r.version)},
      {"usb_path", AsUtf8(r.usbPath)},
      {"serial_came", AsUtf8(r.serialCame)},
      {"serial_reported", AsUtf8(r.serialReported)},
      {"serial_source", r.SerialSource()},
  };
  // Every string is UTF-8 by now; the replacing handler only keeps a dump
  // from throwing should one not be.
  return WithReportEscapes(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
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
  for (const auto& f : r.files)
    files += (files.empty() ? "" : "; ") + f.kind + " " + std::to_string(f.size) + " " + f.sha256;
  std::string line;
  for (const std::string& cell :
       {IsoTime(r.began), IsoTime(r.ended), r.station, r.link, r.device, r.usbPath, r.model, r.Serial(),
        std::string(r.serialGiven.empty() ? "false" : "true"), r.serialCame, r.serialReported,
        std::string(r.ok ? "ok" : "failed"), std::to_string(r.status), r.reason, files, r.SerialSource()})
    line += (line.empty() ? "" : ",") + CsvCell(cell);
  return line;
}

}  // namespace record
