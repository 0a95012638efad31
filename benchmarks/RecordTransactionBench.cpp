// What one serial number's transaction costs: the record hands out numbers
// one after another (each committed to the disk before it returns), on an
// SQLite file in a folder given (default: the current one, so that the figure
// is that disk's) and, given a connection text, on PostgreSQL.
//   korvex-bench-record [--count N] [--folder DIR] [--postgres CONNINFO]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "record/BenchRecord.h"

namespace {

bool Measure(const std::string& what, const std::string& target, int count) {
  std::string error;
  auto record = record::BenchRecord::Open(target, error);
  if (!record) {
    std::fprintf(stderr, "korvex-bench-record: %s: %s\n", what.c_str(), error.c_str());
    return false;
  }
  std::vector<double> ms;
  const record::SerialRange range{0, 99999};
  for (int i = 0; i < count; ++i) {
    std::optional<std::string> serial;
    const auto began = std::chrono::steady_clock::now();
    if (record::DbError e = record->GiveSerial(range, "bench", "unit-" + std::to_string(i), serial); e || !serial) {
      std::fprintf(stderr, "korvex-bench-record: %s: %s\n", what.c_str(),
                   e ? record::FailureWords(e).c_str() : "the range is used up");
      return false;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: %d numbers handed out, one transaction each: median %.2f ms, p90 %.2f ms, max %.2f ms\n",
              what.c_str(), count, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  std::string folder = ".", postgres;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--count")) count = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--folder")) folder = argv[i + 1];
    else if (!std::strcmp(argv[i], "--postgres")) postgres = argv[i + 1];
  }
  const std::string file = (std::filesystem::path(folder) / "korvex-bench-record.sqlite").string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
  bool ok = Measure("SQLite " + file, file, count);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
  if (!postgres.empty()) ok = Measure("PostgreSQL", postgres, count) && ok;
  return ok ? 0 : 1;
}
