// A program that cannot be started is refused by ChildProcess::Start itself, in
// words that name it and the system's reason, never by a later exit status; a
// shortage that passes by itself (no descriptor or process left, the program's
// file being written) is marked so; no failed start leaves a descriptor open.
// Limits are lowered in a child process of the test, where they stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/ChildProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using platform::ChildProcess;
using platform::StartFailure;

namespace {

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) fds.push_back(std::stoi(entry.path().filename()));
  return fds;
}

// What a start in a child process of the test came to.
struct Outcome {
  std::string skipped;  // why it could not be tried there
  bool started = false;
  std::string words;
  bool passes = false;
  long leaked = 0;  // descriptors open after the start that were not before

  static Outcome Skipped(std::string why) {
    Outcome o;
    o.skipped = std::move(why);
    return o;
  }
  std::string Text() const {
    return skipped + "\n" + std::to_string(started) + "\n" + std::to_string(passes) + "\n" + std::to_string(leaked) +
           "\n" + words;
  }
  static Outcome From(const std::string& text) {
    Outcome o;
    std::istringstream in(text);
    std::string started, passes, leaked;
    std::getline(in, o.skipped);
    std::getline(in, started);
    std::getline(in, passes);
    std::getline(in, leaked);
    std::getline(in, o.words);
    o.started = started == "1";
    o.passes = passes == "1";
    o.leaked = leaked.empty() ? -1 : std::stol(leaked);
    return o;
  }
};

// Runs `body` in a child process of the test and hands back what it came to.
// A fork of the test itself rather than the process runner: `body` starts
// children through the product's own ChildProcess, in a process whose limits
// and descriptors it may use up.
Outcome InChild(const std::function<Outcome()>& body) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Outcome::Skipped("no pipe to the test's child");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    const std::string text = body().Text();
    if (::write(report[1], text.data(), text.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char chunk[512];
  for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (text.empty()) return Outcome::Skipped("the test's child said nothing");
  return Outcome::From(text);
}

// Starts `program` and tells what came of it; descriptors are counted around it.
Outcome TryStart(const std::string& program, const std::string& workDir = "") {
  Outcome o;
  const size_t before = OpenDescriptors().size();
  StartFailure failure;
  auto child = ChildProcess::Start(program, {}, workDir, failure);
  o.started = child != nullptr;
  child.reset();
  o.words = failure.words;
  o.passes = failure.passes;
  o.leaked = static_cast<long>(OpenDescriptors().size()) - static_cast<long>(before);
  return o;
}

// Starts /bin/true with only `free` descriptors left to this process.
Outcome StartWithDescriptorsLeft(int free) {
  const std::vector<int> open = OpenDescriptors();
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(*std::max_element(open.begin(), open.end()) + 1 + free);
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return Outcome::Skipped("cannot lower RLIMIT_NOFILE");
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  for (int i = 0; i < free; ++i) {
    ::close(fillers.back());
    fillers.pop_back();
  }
  StartFailure failure;
  auto child = ChildProcess::Start("/bin/true", {}, "", failure);
  Outcome o;
  o.started = child != nullptr;
  child.reset();
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  o.words = failure.words;
  o.passes = failure.passes;
  o.leaked = static_cast<long>(OpenDescriptors().size()) - static_cast<long>(open.size());
  return o;
}

class ChildStart : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::MakeScratchDir("child-start"); }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text, fs::perms perms) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    fs::permissions(path, perms);
    return path;
  }
  std::string dir;
};

TEST_F(ChildStart, AProgramTheSystemWillNotRunIsRefusedByStartWithItsReason) {
  const auto executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  const std::string notExecutable = Write("no-x", "#!/bin/sh\nexit 0\n",
                                          fs::perms::owner_read | fs::perms::owner_write);
  // execv runs no shell for a file without "#!" (execvp would); glibc's
  // posix_spawn refuses it with ENOEXEC as well.
  const std::string text = Write("text", "echo not a program\n", executable);
  const std::string busy = dir + "/busy";
  fs::copy_file("/bin/true", busy);
  const int writing = ::open(busy.c_str(), O_WRONLY | O_CLOEXEC);  // its file is being written
  ASSERT_GE(writing, 0);
  const struct {
    const char* name;
    std::string program, workDir, words;
    bool passes;
  } cases[] = {
      {"missing", dir + "/missing", "", "cannot start " + dir + "/missing: No such file or directory", false},
      {"no execute permission", notExecutable, "", "cannot start " + notExecutable + ": Permission denied", false},
      {"not a program", text, "", "cannot start " + text + ": Exec format error", false},
      {"being written", busy, "", "cannot start " + busy + ": Text file busy (its file is being written)", true},
      {"no such folder", "/bin/true", dir + "/nowhere",
       "cannot start /bin/true in the folder " + dir + "/nowhere: No such file or directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = TryStart(c.program, c.workDir);
    EXPECT_FALSE(o.started);
    EXPECT_EQ(o.words, c.words);
    EXPECT_EQ(o.passes, c.passes);
    EXPECT_EQ(o.leaked, 0);
  }
  ::close(writing);
}

// Every pipe of a start in turn cannot be made: each time the same words, a
// shortage that passes, and nothing left open; with enough descriptors it starts.
TEST_F(ChildStart, NoDescriptorLeftIsSaidAsAShortageThatPasses) {
  int free = 0;
  for (;; ++free) {
    SCOPED_TRACE("descriptors left: " + std::to_string(free));
    ASSERT_LE(free, 32) << "a start that needs so many descriptors";
    const Outcome o = InChild([free] { return StartWithDescriptorsLeft(free); });
    ASSERT_EQ(o.skipped, "");
    EXPECT_EQ(o.leaked, 0);
    if (o.started) break;
    EXPECT_EQ(o.words, "cannot start /bin/true: cannot make a pipe: Too many open files (no file descriptor left)");
    EXPECT_TRUE(o.passes);
  }
  EXPECT_GT(free, 0);
}

TEST_F(ChildStart, NoProcessLeftIsSaidAsAShortageThatPasses) {
  const Outcome o = InChild([] {
    // RLIMIT_NPROC does not hold for root: the child becomes nobody first.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      return Outcome::Skipped("root, and cannot become nobody, for whom RLIMIT_NPROC holds");
    ::prctl(PR_SET_DUMPABLE, 1);  // its /proc/self/fd stays its own to read
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return Outcome::Skipped("cannot lower RLIMIT_NPROC");
    return TryStart("/bin/true");
  });
  if (!o.skipped.empty()) GTEST_SKIP() << o.skipped;
  EXPECT_FALSE(o.started);
  EXPECT_EQ(o.words,
            "cannot start /bin/true: cannot make a process: Resource temporarily unavailable (no process left)");
  EXPECT_TRUE(o.passes);
  EXPECT_EQ(o.leaked, 0);
}

// Start returns once the program runs, not when it ends: the channel that
// carries a failed start's reason is closed by the program's start.
TEST_F(ChildStart, AProgramThatStartsRunsAndSpeaks) {
  StartFailure failure;
  auto child = ChildProcess::Start("/bin/cat", {}, dir, failure);
  ASSERT_TRUE(child) << failure.words;
  ASSERT_TRUE(child->WriteLine("hello"));
  std::string line;
  ASSERT_TRUE(child->ReadLine(ChildProcess::Stream::Out, line));
  EXPECT_EQ(line, "hello");
  child->Terminate();
  EXPECT_EQ(child->Wait().signal, SIGTERM);
}

}  // namespace
