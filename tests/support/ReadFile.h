// A whole file as a string, for a test to compare or search. In a header of
// its own, inline: the Windows tier builds it too.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {
// Its bytes as they are (no newline translation); empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace testsupport
