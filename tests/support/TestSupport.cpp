/*
 * Makes uniquely named scratch directories; mkdtemp fills in the XXXXXX in place, and a failure
 * throws an exception.
 */
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {
std::string MakeScratchDir(const std::string& prefix) {
  std::string templ = std::string(KORVEX_BINARY_DIR) + "/scratch-" + prefix + "-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}
}  // namespace testsupport
