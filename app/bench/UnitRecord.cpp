#include "app/bench/UnitRecord.h"

#include <cstdio>
#include <ctime>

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
  const std::tm utc = *std::gmtime(&seconds);  // only the bench's own thread formats times
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

std::string ReportLine(const UnitRecord& r) {
  std::string files = "[";
  for (const auto& f : r.files) {
    if (files.size() > 1) files += ",";
    files += "{\"kind\":" + JsonString(f.kind) + ",\"size\":" + std::to_string(f.size) +
             ",\"sha256\":" + JsonString(f.sha256) + "}";
  }
  files += "]";
  return "{\"began\":" + JsonString(IsoTime(r.began)) + ",\"ended\":" + JsonString(IsoTime(r.ended)) +
         ",\"link\":" + JsonString(r.link) + ",\"device\":" + JsonString(r.device) +
         ",\"model\":" + JsonString(r.model) + ",\"serial\":" + JsonString(r.serial) +
         ",\"serial_given\":" + (r.serialGiven ? "true" : "false") + ",\"files\":" + files +
         ",\"result\":" + JsonString(r.ok ? "ok" : "failed") + ",\"status\":" + std::to_string(r.status) +
         ",\"reason\":" + JsonString(r.reason) + "}";
}
