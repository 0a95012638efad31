// A log line holds what it was given as text, never as terminal commands: a
// detector's model or a drive's label may carry escape sequences, C1 controls
// and line breaks, and the line goes to stderr (a terminal, with --verbose)
// and to the support log, where a line break would make a line of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Log.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(LogLine, ShowsControlBytesAsEscapesOnStderrAndInTheSupportLog) {
  const std::string dir = testsupport::MakeScratchDir("log-line");
  const std::string support = dir + "/support.log", err = dir + "/stderr";
  ASSERT_TRUE(platform::log::OpenSupportLog(support, nullptr));
  std::fflush(stderr);
  const int saved = dup(2);
  const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(dup2(file, 2), 0);
  platform::log::Warn("serial", "model Korvex\x1b]0;X\a\tA\nB\r\xc2\x9b\x9b K\xc3\xa9");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  platform::log::CloseSupportLog();
  // Printable text and whole UTF-8 characters stay; C1 controls, in UTF-8 or
  // as a lone byte, do not.
  const std::string shown = "model Korvex\\x1b]0;X\\x07\\x09A\\x0aB\\x0d\\xc2\\x9b\\x9b K\xc3\xa9\n";
  EXPECT_EQ(testsupport::ReadFile(err), "[serial] warn: " + shown);
  const std::string logged = testsupport::ReadFile(support);
  EXPECT_EQ(logged.substr(logged.find(" [serial]")), " [serial] warn: " + shown);
  std::filesystem::remove_all(dir);
}

}  // namespace
