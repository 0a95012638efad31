// --report FILE: each unit's JSON line, appended once the record holds the
// unit. The file is opened by its name for each line (a report moved or
// replaced under a running bench gets the next line, not a file nobody sees),
// and a line is there whole or not at all: an append that fails is taken back.
#pragma once

#include <string>

class ReportExport {
 public:
  // Checks that the report can be appended to, and ends a last line that a
  // power cut left unfinished, so that the next one starts on a line of its own.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return !m_path.empty(); }
  bool Append(const std::string& line, std::string& error);
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};
