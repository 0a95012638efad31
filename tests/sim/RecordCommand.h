// The updater's record commands (--history, --export) run on a record, for the
// record tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace recordtest {

// What the command prints; the test fails unless it ends with 0 within 20 s.
inline std::string RecordCommand(const std::string& target, std::vector<std::string> args) {
  args.insert(args.begin(), {TRANSFER_UPDATER_CLI, "--record", target});
  testsupport::Process cli(args);
  EXPECT_EQ(cli.Wait(20), 0) << cli.Output();
  return cli.Output();
}

}  // namespace recordtest
