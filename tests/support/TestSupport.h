// Shared helpers of the tests.
#pragma once

#include <string>

namespace testsupport {
// A fresh scratch directory under the build tree, removed by the caller.
std::string MakeScratchDir(const std::string& prefix);
}  // namespace testsupport
