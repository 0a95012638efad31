// What the bench records of one detector it served: one JSON line of the
// report per finished detector, readable by jq and a spreadsheet import.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct LoadedFile {
  std::string kind;  // "voice", "database", "radar firmware", "firmware", "serial number"
  uint64_t size = 0;
  std::string sha256;
};

struct UnitRecord {
  std::chrono::system_clock::time_point began, ended;
  std::string link;    // "serial" or "drive"
  std::string device;  // the port, or ROOT=VOLUME
  std::string model;
  std::string serial;
  bool serialGiven = false;  // the bench gave it from its pool
  std::vector<LoadedFile> files;
  bool ok = false;
  int status = 0;      // what a single run would have ended with
  std::string reason;  // why it failed, in words; empty when ok
};

// The record as one line of JSON (no newline).
std::string ReportLine(const UnitRecord& record);
// UTC, ISO 8601 with milliseconds: 2027-01-02T15:04:05.123Z
std::string IsoTime(std::chrono::system_clock::time_point t);
// Text as a JSON string, quotes included; bytes outside ASCII become \u00XX.
std::string JsonString(const std::string& text);
