// A child started through the child-process layer on Windows: its arguments
// arrive as given, it runs in the folder given, its lines are read from both
// streams and its stdin is written; the polite stop reaches the console front
// end, which ends as it does at Ctrl-C; a child deaf to it is killed; and a
// grandchild dies with the child that started it (the job object).
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::ChildProcess;

// A path of the Linux build tree as the Windows programs see it.
std::string BuildPath(const std::string& relative) {
  std::string path = "Z:" KORVEX_BINARY_DIR "/" + relative;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

const std::string kHelper = BuildPath("tests/wine/korvex_child_helper.exe");

// Reads stdout until a line that holds `text`; every line read goes into `seen`.
bool ReadUntil(ChildProcess& child, const std::string& text, std::string& seen) {
  std::string line;
  while (child.ReadLine(ChildProcess::Stream::Out, line)) {
    seen += line + "\n";
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> AllLines(ChildProcess& child, ChildProcess::Stream stream) {
  std::vector<std::string> lines;
  std::string line;
  while (child.ReadLine(stream, line)) lines.push_back(line);
  return lines;
}

class ChildProcessOnWindows : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::MakeScratchDir("child"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(ChildProcessOnWindows, ArgumentsFolderAndBothStreamsArriveAsGiven) {
  const std::vector<std::string> args = {"", "two words", "say \"hi\"", "trailing\\", "C:\\a dir\\", "\\\\\"x"};
  std::vector<std::string> all = {"lines"};
  all.insert(all.end(), args.begin(), args.end());
  std::string error;
  auto child = ChildProcess::Start(kHelper, all, dir, error);
  ASSERT_TRUE(child) << error;
  EXPECT_GT(child->Id(), 0);

  std::string line;
  for (const auto& a : args) {
    ASSERT_TRUE(child->ReadLine(ChildProcess::Stream::Out, line));
    EXPECT_EQ(line, "arg:" + a);  // no CR left from the child's CR LF
  }
  ASSERT_TRUE(child->ReadLine(ChildProcess::Stream::Out, line));
  EXPECT_EQ(std::filesystem::path(line.substr(4)), std::filesystem::path(dir));
  ASSERT_TRUE(child->ReadLine(ChildProcess::Stream::Err, line));
  EXPECT_EQ(line, "a line on stderr");

  ASSERT_TRUE(child->WriteLine("serial 12345"));
  ASSERT_TRUE(child->ReadLine(ChildProcess::Stream::Out, line));
  EXPECT_EQ(line, "got:serial 12345");
  ASSERT_TRUE(child->WriteLine("quit"));
  EXPECT_TRUE(AllLines(*child, ChildProcess::Stream::Out).empty());
  EXPECT_TRUE(AllLines(*child, ChildProcess::Stream::Err).empty());
  const platform::ChildExit exit = child->Wait();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.code, 7);
  // Its stdin has gone with it.
  EXPECT_FALSE(child->WriteLine("more"));
}

TEST_F(ChildProcessOnWindows, TheConsoleFrontEndTakesThePoliteStopAsItTakesATerminateSignal) {
  // Waits for ever for a port that is not there, saying so; no server is asked
  // anything that could answer.
  std::string error;
  auto child = ChildProcess::Start(BuildPath("app/console/korvex-updater-cli.exe"),
                                   {"--port", "COM77", "--wait", "0", "--config-server", "http://127.0.0.1:9/",
                                    "--update-server", "http://127.0.0.1:9/"},
                                   dir, error);
  ASSERT_TRUE(child) << error;
  std::string seen;
  ASSERT_TRUE(ReadUntil(*child, "COM77 does not exist", seen)) << seen;
  child->Terminate();
  AllLines(*child, ChildProcess::Stream::Out);
  const std::vector<std::string> err = AllLines(*child, ChildProcess::Stream::Err);
  const platform::ChildExit exit = child->Wait();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.code, 143);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), "korvex-updater-cli: terminated");
}

TEST_F(ChildProcessOnWindows, AChildDeafToThePoliteStopIsKilled) {
  std::string error;
  // No folder of the test's: Wine lets go of a killed process's folder late.
  auto child = ChildProcess::Start(kHelper, {"deaf"}, "", error);
  ASSERT_TRUE(child) << error;
  std::string seen;
  ASSERT_TRUE(ReadUntil(*child, "ready", seen)) << seen;
  child->Terminate();
  // Still there: the stop was asked for, not forced.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child->Id()));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  child->Kill();
  const platform::ChildExit exit = child->Wait();
  EXPECT_FALSE(exit.exited);
  EXPECT_EQ(exit.signal, 9);
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(process);
}

TEST_F(ChildProcessOnWindows, AGrandchildEndsWithTheChildThatStartedIt) {
  std::string error;
  auto child = ChildProcess::Start(kHelper, {"spawn"}, "", error);
  ASSERT_TRUE(child) << error;
  std::string seen;
  ASSERT_TRUE(ReadUntil(*child, "grandchild ", seen)) << seen;
  const DWORD grandchild = static_cast<DWORD>(std::stoul(seen.substr(seen.rfind("grandchild ") + 11)));
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, grandchild);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  child->Kill();  // the child has no say in it: its job is closed by the system
  child->Wait();
  EXPECT_EQ(WaitForSingleObject(process, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(process);
}

TEST_F(ChildProcessOnWindows, AProgramThatCannotBeStartedIsSaidSo) {
  std::ofstream(dir + "\\text.exe") << "not a program\n";
  const struct {
    const char* name;
    std::string program, workDir, opening;
  } cases[] = {
      {"missing", dir + "\\missing.exe", dir, "cannot start " + dir + "\\missing.exe: "},
      {"not a program", dir + "\\text.exe", dir, "cannot start " + dir + "\\text.exe: "},
      {"no such folder", kHelper, dir + "\\nowhere",
       "cannot start " + kHelper + " in the folder " + dir + "\\nowhere: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::StartFailure failure;
    auto child = ChildProcess::Start(c.program, {"x"}, c.workDir, failure);
    EXPECT_FALSE(child);
    EXPECT_EQ(failure.words.rfind(c.opening, 0), 0u) << failure.words;
    EXPECT_GT(failure.words.size(), c.opening.size()) << "no reason given";
    EXPECT_FALSE(failure.passes);
  }
}

TEST(OwnProgram, PathAndIdAreThisProgramsOwn) {
  const std::string path = platform::OwnProgramPath();
  EXPECT_NE(path.find("korvex_win32_tests.exe"), std::string::npos) << path;
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(platform::OwnProcessId(), static_cast<long>(GetCurrentProcessId()));
}

}  // namespace
