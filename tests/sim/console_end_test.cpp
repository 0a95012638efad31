// How a console run ends: a signal before the run has a result interrupts it
// (130 for Ctrl-C, 143 for SIGTERM), a signal after it leaves the result alone,
// and a serial-number load that fails ends the run instead of leaving it
// waiting for a DOWNLOAD that never comes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/BuildSettings.h"
#include "tests/sim/drive_rig.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The console front end as a child process whose output the test reads and to
// which it sends signals.
class Cli {
 public:
  // `cwd`: the directory it runs in; with `cwdGone`, that directory is removed
  // once it runs there (nothing can be created in it any more, not even by root).
  explicit Cli(const std::vector<std::string>& args, const std::string& cwd = "", bool cwdGone = false) {
    int out[2];
    if (pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      if (cwdGone && rmdir(cwd.c_str()) != 0) _exit(125);
      std::vector<char*> argv;
      std::vector<std::string> all = {TRANSFER_UPDATER_CLI};
      all.insert(all.end(), args.begin(), args.end());
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    m_out = out[0];
  }
  ~Cli() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }
  void Signal(int sig) { kill(m_pid, sig); }
  bool Read(int timeoutMs) {
    pollfd p{m_out, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(m_out, buf, sizeof buf);
    if (n <= 0) return false;
    m_output.append(buf, static_cast<size_t>(n));
    return true;
  }
  bool WaitForOutput(const std::string& text, std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    while (m_output.find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      Read(50);
    }
    return true;
  }
  // The exit status; -1 when it did not end within `bound` (it is then killed).
  int Wait(std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
      Read(50);
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        while (Read(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() > deadline) return -1;
    }
  }
  const std::string& Output() const { return m_output; }

 private:
  int m_pid = -1;
  int m_out = -1;
  std::string m_output;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ConsoleEnd : public testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("console-end");
    std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
    server = std::make_unique<driverig::Child>(std::vector<std::string>{
        TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0", "--size", "voice=60000",
        "--size", "database=100000", "--size", "firmware=3000"});
    url = server->FirstLine();
    url = url.substr(0, url.find(' '));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A Korvex Quill on the detector simulator with `args`; its port.
  std::string StartDetector(std::vector<std::string> args) {
    std::vector<std::string> all = {TRANSFER_DETECTOR_SIM, "--model", "Korvex Quill", "--unit-size", "2048",
                                    "--image-unit-size", "1024", "--image-unit-count", "8"};
    all.insert(all.end(), args.begin(), args.end());
    detector = std::make_unique<driverig::Child>(all);
    return detector->FirstLine();
  }
  std::vector<std::string> CliArgs(const std::string& port) {
    return {"--port", port, "--update-server", url, "--config-server", "https://127.0.0.1:9", "--wait", "30",
            "--log", dir + "/support.log"};
  }

  std::string dir, url;
  std::unique_ptr<driverig::Child> server;
  std::unique_ptr<driverig::Child> detector;
};

// The run says which file was cut off and that the detector must be updated
// again, on stderr and in the support log.
TEST_F(ConsoleEnd, ASignalDuringTheTransferInterruptsIt) {
  const struct {
    int signal;
    int status;
    const char* word;
  } rows[] = {{SIGINT, 130, "interrupted"}, {SIGTERM, 143, "terminated"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.signal);
    Cli cli(CliArgs(StartDetector({})));
    // The voice file is loaded and the database (hundreds of blocks) is under
    // way: the detector holds a new voice file and part of a database.
    ASSERT_TRUE(cli.WaitForOutput("Database file is updating", 60s)) << cli.Output();
    cli.Signal(row.signal);
    EXPECT_EQ(cli.Wait(20s), row.status) << cli.Output();
    EXPECT_EQ(cli.Output().find("Updating OK"), std::string::npos);
    const std::string said = std::string(row.word) +
                             " while loading the database file: the detector is left partly loaded and must be "
                             "updated again";
    EXPECT_NE(cli.Output().find("\nkorvex-updater-cli: " + said + "\n"), std::string::npos) << cli.Output();
    EXPECT_NE(Slurp(dir + "/support.log").find("result: " + said), std::string::npos);
    detector.reset();
  }
}

// The result is known (and logged) before the shutdown that follows it; a
// Ctrl-C in that window must not turn the finished update into status 130.
TEST_F(ConsoleEnd, ASignalAfterTheResultLeavesTheResult) {
  Cli cli(CliArgs(StartDetector({})));
  const auto deadline = Clock::now() + 90s;
  while (Slurp(dir + "/support.log").find("result: Updating OK") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << cli.Output();
    cli.Read(10);
  }
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(20s), 0) << cli.Output();
}

// The detector takes no serial number: the load fails silently in the window,
// and the console ends with status 5 instead of waiting for ever.
TEST_F(ConsoleEnd, AFailedSerialNumberLoadEndsTheRun) {
  Cli cli({"--port", StartDetector({"--serial", "none", "--silent-at", "start"}), "--serial", "54321",
           "--update-server", url, "--config-server", "https://127.0.0.1:9", "--wait", "30"},
          dir);
  EXPECT_EQ(cli.Wait(60s), 5) << cli.Output();
  EXPECT_EQ(cli.Output().find("is loaded"), std::string::npos) << cli.Output();
  EXPECT_FALSE(std::filesystem::exists(dir + "/SN_update.sn"));
}

// INPUT cannot write the serial-number file where the console runs, or finds
// one already there (another updater's, never overwritten): the box says so
// and the run ends with status 5 instead of waiting for ever.
TEST_F(ConsoleEnd, ASerialNumberFileThatCannotBeWrittenEndsTheRun) {
  const struct {
    const char* name;
    bool cwdGone;
    bool theirs;  // another updater's file stands there; else a directory, unless cwdGone
    const char* said;
  } rows[] = {{"the current directory is gone", true, false, "cannot be written"},
              {"the file's name is taken by a directory", false, false, "is already in the current directory"},
              {"another updater's file is there", false, true, "is already in the current directory"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string cwd = dir + "/cwd";
    std::filesystem::create_directories(row.cwdGone || row.theirs ? cwd : cwd + "/SN_update.sn");
    if (row.theirs) std::ofstream(cwd + "/SN_update.sn") << "theirs";
    Cli cli({"--port", StartDetector({"--serial", "none"}), "--serial", "54321", "--update-server", url,
             "--config-server", "https://127.0.0.1:9", "--wait", "30"},
            cwd, row.cwdGone);
    EXPECT_EQ(cli.Wait(60s), 5) << cli.Output();
    const std::string out = cli.Output();
    const std::string box = std::string("The serial number file SN_update.sn ") + row.said;
    EXPECT_NE(out.find("Updater: " + box), std::string::npos) << out;
    EXPECT_NE(out.find("korvex-updater-cli: " + box), std::string::npos) << out;
    if (row.theirs) {
      EXPECT_EQ(Slurp(cwd + "/SN_update.sn"), "theirs") << "never overwritten, never deleted";
    }
    std::filesystem::remove_all(cwd);
    detector.reset();
  }
}

}  // namespace
