#include "app/bench/ReportExport.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/NamedFile.h"

namespace {

// The file's last byte, or 0 when it is empty.
bool LastByte(const std::string& path, int& last) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  last = 0;
  if (size <= 0) return size == 0;
  in.seekg(size - 1);
  last = in.get();
  return static_cast<bool>(in);
}

}  // namespace

bool ReportExport::Open(const std::string& path, std::string& error) {
  FILE* file = platform::OpenAppendRegularFile(path, error);
  if (!file) return false;
  std::fclose(file);
  m_path = path;
  int last = 0;
  const bool ok = LastByte(path, last);
  if (!ok) {
    error = "cannot be read back";
    m_path.clear();
    return false;
  }
  if (last != 0 && last != '\n' && !Append("", error)) {
    error = "cannot end its cut-off last line: " + error;
    m_path.clear();
    return false;
  }
  return true;
}

bool ReportExport::Append(const std::string& line, std::string& error) {
  FILE* file = platform::OpenAppendRegularFile(m_path, error);
  if (!file) return false;
  std::error_code ec;
  const auto before = std::filesystem::file_size(m_path, ec);
  const std::string whole = line + "\n";
  bool ok = std::fwrite(whole.data(), 1, whole.size(), file) == whole.size();
  if (!ok) error = "the write failed";
  ok = ok && platform::FlushToDisk(file, error);
  std::fclose(file);
  if (!ok && !ec) {
    // Whatever part of the line reached the file goes again: a cut line would
    // be glued to the next one and spoil both.
    std::error_code ignored;
    std::filesystem::resize_file(m_path, before, ignored);
  }
  return ok;
}
