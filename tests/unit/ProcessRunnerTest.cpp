// The tests' process runner itself: what a program is given (arguments,
// environment, folder, stdin), what comes back (stdout, stderr, the status),
// and its end when it outlasts its bound or is killed with what it started.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/Process.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::ProcessOptions;
using testsupport::Sink;

TEST(ProcessRunner, GivesArgumentsEnvironmentFolderAndInput) {
  const std::string dir = testsupport::MakeScratchDir("process-runner");
  const auto run = testsupport::Run({"/bin/sh", "-c",
                                     "printf '%s|%s|%s|' \"$1\" \"$RUNNER_WORD\" \"$(pwd)\"; cat; "
                                     "echo oops >&2; exit 3",
                                     "sh", "one arg"},
                                    "from stdin", 20s, {.env = {"RUNNER_WORD=given"}, .cwd = dir, .err = Sink::Pipe});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "one arg|given|" + std::filesystem::canonical(dir).string() + "|from stdin");
  EXPECT_EQ(run.err, "oops\n");
  std::filesystem::remove_all(dir);
}

TEST(ProcessRunner, KeepsStderrInOrderWithStdoutByDefault) {
  const auto run = testsupport::RunShell("echo a; echo b >&2; echo c");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "a\nb\nc\n");
}

TEST(ProcessRunner, AProgramThatCannotBeRunEndsWith127) {
  EXPECT_EQ(testsupport::Run({"/nonexistent/program"}).status, 127);
}

TEST(ProcessRunner, AnInputNotReadDoesNotEndTheTest) {
  const auto run = testsupport::Run({"/bin/true"}, std::string(1 << 20, 'x'));
  EXPECT_EQ(run.status, 0);
}

TEST(ProcessRunner, OneThatOutlastsItsBoundIsEndedAndSaidNotToHaveEnded) {
  Process p({"/bin/sleep", "30"});
  const auto start = std::chrono::steady_clock::now();
  const testsupport::ProcessEnd end = p.WaitEnd(200ms);
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(end.Status(), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(p.Running());
}

TEST(ProcessRunner, WaitsForALineAndReadsWhatFollows) {
  Process p({"/bin/sh", "-c", "echo first; sleep 0.2; echo second"});
  EXPECT_EQ(p.FirstLine(10), "first");
  EXPECT_TRUE(p.WaitForOutput("second", 10));
  EXPECT_EQ(p.Wait(10), 0);
  EXPECT_EQ(p.Output(), "first\nsecond\n");
}

TEST(ProcessRunner, AKillOfItsOwnGroupEndsWhatItStarted) {
  Process p({"/bin/sh", "-c", "sleep 30 & echo $!; wait"}, {.ownGroup = true, .endSignal = SIGKILL});
  const std::string line = p.FirstLine(10);
  ASSERT_FALSE(line.empty());
  const pid_t started = static_cast<pid_t>(std::stol(line));
  p.Kill();
  EXPECT_FALSE(p.Running());
  // Its child ends too (a zombie until whoever it was handed to reaps it).
  auto gone = [&] {
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(started) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close + 1, 2, " Z") == 0);
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!gone() && std::chrono::steady_clock::now() < deadline) usleep(10000);
  EXPECT_TRUE(gone()) << "pid " << started << " outlived the kill of its group";
}

TEST(ProcessRunner, ReadsAWholeFileAsItIs) {
  const std::string dir = testsupport::MakeScratchDir("process-runner-file");
  const std::string path = dir + "/bytes";
  const std::string bytes = std::string("a\r\nb\0c", 6);
  ASSERT_EQ(testsupport::Run({"/bin/sh", "-c", "cat > \"$0\"", path}, bytes).status, 0);
  EXPECT_EQ(testsupport::ReadFile(path), bytes);
  EXPECT_EQ(testsupport::ReadFile(dir + "/none"), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
