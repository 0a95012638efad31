// The shared test helpers in their Windows form: scratch folders go to the
// system's temporary folder (the build tree is a Linux path).
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace testsupport {
std::string MakeScratchDir(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  char temp[MAX_PATH + 1] = {};
  if (!GetTempPathA(sizeof temp, temp)) throw std::runtime_error("no temporary folder");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string dir = std::string(temp) + "korvex-scratch-" + prefix + "-" + std::to_string(GetCurrentProcessId()) +
                      "-" + std::to_string(counter++);
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a scratch folder");
}
}  // namespace testsupport
