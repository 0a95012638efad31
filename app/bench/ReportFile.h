// The bench's report: one JSON line per detector, appended and flushed to the
// disk line by line, so that a crash or a power cut leaves every finished line
// whole. Beside it (beside the file itself, when FILE is a link), FILE.serials
// records every number the pool hands out before it is given, and every number
// of the range that a detector came with, so that a number is never given twice
// across runs, even when a run dies before the detector's line is written.
#pragma once

#include <cstdio>
#include <string>

class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Opens the report and its journal for appending; `earlier` gets what both
  // hold already (the record of earlier runs).
  bool Open(const std::string& path, std::string& earlier, std::string& error);
  bool IsOpen() const { return m_report != nullptr; }
  bool Append(const std::string& line, std::string& error);
  bool NoteSerialGiven(const std::string& serial, std::string& error);

  static std::string JournalPath(const std::string& report) { return report + ".serials"; }

 private:
  FILE* m_report = nullptr;
  FILE* m_journal = nullptr;
};
