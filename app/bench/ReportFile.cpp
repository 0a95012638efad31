#include "app/bench/ReportFile.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/NamedFile.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRecordLimit = 256u << 20;

bool AppendLine(FILE* file, const std::string& line, std::string& error) {
  const std::string whole = line + "\n";
  if (std::fwrite(whole.data(), 1, whole.size(), file) != whole.size()) {
    error = "the write failed";
    return false;
  }
  return platform::FlushToDisk(file, error);
}

}  // namespace

ReportFile::~ReportFile() {
  if (m_report) std::fclose(m_report);
  if (m_journal) std::fclose(m_journal);
}

bool ReportFile::Open(const std::string& path, std::string& earlier, std::string& error) {
  m_report = platform::OpenAppendRegularFile(path, error);
  if (!m_report) return false;
  // The journal goes beside the file itself: a report named through a link
  // and by its own name is one record with one journal.
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  const std::string journal = JournalPath(ec ? path : real.string());
  m_journal = platform::OpenAppendRegularFile(journal, error);
  if (!m_journal) {
    error = journal + ": " + error;
    return false;
  }
  // One bench at a time gives numbers against one record. The report is locked
  // too: under another name (a hard link) it would have a journal of its own.
  bool heldElsewhere = false;
  for (const auto& [file, stream] : {std::pair{path, m_report}, std::pair{journal, m_journal}})
    if (!platform::LockWhileOpen(stream, heldElsewhere, error)) {
      error = heldElsewhere ? "another bench is using this report" : file + ": cannot be locked: " + error;
      return false;
    }
  std::string contents;
  earlier.clear();
  for (const auto& [file, stream] : {std::pair{path, m_report}, std::pair{journal, m_journal}}) {
    if (!platform::ReadRegularFile(file, kRecordLimit, contents, error)) {
      error = file + ": " + error;
      return false;
    }
    earlier += contents + "\n";
    // A last line cut off (a power cut while it was written) is ended here, so
    // that the next line starts on a line of its own instead of being glued to it.
    if (!contents.empty() && contents.back() != '\n' && !AppendLine(stream, "", error)) {
      error = file + ": cannot end its cut-off last line: " + error;
      return false;
    }
  }
  return true;
}

bool ReportFile::Append(const std::string& line, std::string& error) { return AppendLine(m_report, line, error); }

bool ReportFile::NoteSerialGiven(const std::string& serial, std::string& error) {
  return m_journal && AppendLine(m_journal, serial, error);
}
