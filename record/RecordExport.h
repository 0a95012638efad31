// The record's units as text for people and other programs: the report's JSON
// line (jq, a spreadsheet import) and CSV with a header row.
#pragma once

#include <chrono>
#include <string>

#include "record/UnitRecord.h"

namespace record {

// The unit as one line of JSON (no newline), in UTF-8.
std::string ReportLine(const UnitRecord& record);
std::string CsvHeader();
std::string CsvLine(const UnitRecord& record);
// UTC, ISO 8601 with milliseconds: 2027-01-02T15:04:05.123Z
std::string IsoTime(std::chrono::system_clock::time_point t);
// The time of IsoTime's text (or a date alone, YYYY-MM-DD, as midnight UTC).
bool ParseIsoTime(const std::string& text, std::chrono::system_clock::time_point& t);

}  // namespace record
