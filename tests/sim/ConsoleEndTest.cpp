// How a console run ends: a signal before the run has a result interrupts it
// (130 for Ctrl-C, 143 for SIGTERM), a signal after it leaves the result alone,
// and a serial-number load that fails ends the run instead of leaving it
// waiting for a DOWNLOAD that never comes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/BuildSettings.h"
#include "tests/sim/ConsoleSims.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/Process.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<std::string> CliArgv(const std::vector<std::string>& args) {
  std::vector<std::string> all = {TRANSFER_UPDATER_CLI};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The console front end as a child process whose output the test reads and to
// which it sends signals.
class Cli : public testsupport::Process {
 public:
  // `cwd`: the directory it runs in; with `cwdGone`, that directory is removed
  // once it runs there (nothing can be created in it any more, not even by root).
  // `env`: NAME=VALUE entries added to its environment.
  explicit Cli(const std::vector<std::string>& args, const std::string& cwd = "", bool cwdGone = false,
               const std::vector<std::string>& env = {})
      : Process(CliArgv(args), {.env = env, .cwd = cwd, .cwdGone = cwdGone, .endSignal = SIGKILL}) {}
  // Its output is no longer read: the pipe holds one page, and once that is
  // full every write of the program waits.
  void ShrinkPipe() { fcntl(OutFd(), F_SETPIPE_SZ, 4096); }
  // Stops reading its output and waits until the program has written more
  // than the pipe takes: nothing leaves the pipe for a second.
  bool StopReadingOnceFull(std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    int last = -1;
    for (int queued = 0; Clock::now() < deadline; std::this_thread::sleep_for(1s)) {
      if (ioctl(OutFd(), FIONREAD, &queued) != 0) return false;
      if (queued > 0 && queued == last) return true;
      last = queued;
    }
    return false;
  }
};

class ConsoleEnd : public consolesim::ConsoleSims {
 protected:
  ConsoleEnd() : ConsoleSims("console-end") {}
  void SetUp() override {
    ConsoleSims::SetUp();
    url = StartServer("abcdef0", {"voice=60000", "database=100000", "firmware=3000"});
  }
  std::vector<std::string> CliArgs(const std::string& port) {
    return {"--port", port,    "--update-server",   url, "--config-server", "https://127.0.0.1:9", "--wait",
            "30",     "--log", dir + "/support.log"};
  }

  std::string url;
};

// A loopback port that takes connections (the kernel completes them) and never
// says a word.
class SilentServer {
 public:
  SilentServer() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(m_fd, 16) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~SilentServer() { close(m_fd); }
  // True once a client has connected (within `bound`).
  bool Connected(std::chrono::seconds bound) {
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(std::chrono::milliseconds(bound).count())) == 1;
  }
  std::string url;

 private:
  int m_fd = -1;
};

// A file named on the command line must be a regular file: anything else is a
// bad command line, said in one line at once, never waited on (a FIFO that
// nobody reads would hold the open for ever).
TEST_F(ConsoleEnd, ANamedFileThatIsNoRegularFileIsABadCommandLine) {
  const std::string fifo = dir + "/fifo", folder = dir + "/folder";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(folder);
  const struct {
    const char* option;
    std::string path;
    const char* why;
  } rows[] = {{"--log", fifo, "it is a FIFO"},
              {"--log", "/dev/null", "it is a device"},
              {"--log", folder, "it is a folder"},
              {"--ca-file", fifo, "it is a FIFO"},
              {"--ca-file", "/dev/null", "it is a device"},
              {"--ca-file", folder, "it is a folder"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.option) + " " + row.path);
    Cli cli({row.option, row.path, "--port", dir + "/no-such-port", "--wait", "1"});
    EXPECT_EQ(cli.Wait(10s), 2) << cli.Output();
    const std::string out = cli.Output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.rfind("korvex-updater-cli: ", 0), 0u) << out;
    EXPECT_NE(out.find(row.path + ": " + row.why), std::string::npos) << out;
  }
}

// Ctrl-C and SIGTERM end a run that waits on something outside it, with their
// status, whatever it waits on. The bound only tells a hang from an end.
TEST_F(ConsoleEnd, ASignalEndsARunHeldOnTheOutside) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);  // a port whose other end never answers
  const std::string silentPort = ttyname(slave);
  const std::string fifo = dir + "/volume-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir + "/root");
  SilentServer silent;  // the update server of one row only: a connection to it is that row's request
  ASSERT_FALSE(silent.url.empty());

  enum class Held { Port, DriveVolume, UpdateServer, Output };
  const struct {
    const char* name;
    Held held;
    int signal;
    int status;
  } rows[] = {{"a port that never answers", Held::Port, SIGTERM, 143},
              {"a drive whose volume is a FIFO", Held::DriveVolume, SIGINT, 130},
              {"an update server that never answers", Held::UpdateServer, SIGTERM, 143},
              {"an output that nobody reads", Held::Output, SIGINT, 130}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"--wait", "0", "--config-server", "https://127.0.0.1:9", "--update-server", url};
    std::vector<std::string> env;
    if (row.held == Held::Port) args.insert(args.end(), {"--port", silentPort});
    if (row.held == Held::DriveVolume) args.insert(args.end(), {"--drive", dir + "/root=" + fifo});
    if (row.held == Held::UpdateServer) {
      args = {"--wait",          "0",        "--port",          StartDetector({}),
              "--update-server", silent.url, "--config-server", "https://127.0.0.1:9"};
    }
    if (row.held == Held::Output) {
      args.insert(args.end(), {"--port", StartDetector({}), "--verbose"});
      env.push_back("KORVEX_TRACE=1");
    }
    Cli cli(args, "", false, env);
    switch (row.held) {
      case Held::Port: ASSERT_TRUE(cli.WaitForOutput("no detector answers", 30s)) << cli.Output(); break;
      case Held::DriveVolume:
        ASSERT_TRUE(cli.WaitForOutput("Waiting for a detector", 30s)) << cli.Output();
        std::this_thread::sleep_for(2s);  // a few polls of the drive
        break;
      case Held::UpdateServer: ASSERT_TRUE(silent.Connected(60s)) << cli.Output(); break;
      case Held::Output:
        cli.ShrinkPipe();
        ASSERT_TRUE(cli.StopReadingOnceFull(60s));
        std::this_thread::sleep_for(1s);
        break;
    }
    cli.Signal(row.signal);
    const int status = row.held == Held::Output ? cli.WaitUnread(10s).Status() : cli.Wait(10s);
    EXPECT_EQ(status, row.status) << cli.Output();
    detector.reset();
  }
  close(master);
  close(slave);
}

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
    EXPECT_NE(testsupport::ReadFile(dir + "/support.log").find("result: " + said), std::string::npos);
    detector.reset();
  }
}

// The result is known (and logged) before the shutdown that follows it; a
// Ctrl-C in that window must not turn the finished update into status 130.
TEST_F(ConsoleEnd, ASignalAfterTheResultLeavesTheResult) {
  Cli cli(CliArgs(StartDetector({})));
  const auto deadline = Clock::now() + 90s;
  while (testsupport::ReadFile(dir + "/support.log").find("result: Updating OK") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << cli.Output();
    cli.ReadSome(10);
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
  // The window says nothing; the last line says where the load stopped.
  EXPECT_NE(cli.Output().find("\nkorvex-updater-cli: the serial number could not be loaded into the detector: the "
                              "serial-number file SN_update.sn, the start command: the detector did not answer\n"),
            std::string::npos)
      << cli.Output();
  EXPECT_FALSE(std::filesystem::exists(dir + "/SN_update.sn"));
}

// INPUT cannot write the serial-number file where the console runs, or finds
// one already there (another updater's, never overwritten): the box says so
// and the run ends with status 5 instead of waiting for ever.
TEST_F(ConsoleEnd, ASerialNumberFileThatCannotBeWrittenEndsTheRun) {
  enum class Spoiled { CwdGone, Folder, Fifo, Theirs };
  const struct {
    const char* name;
    Spoiled how;
    const char* said;
  } rows[] = {{"the current directory is gone", Spoiled::CwdGone, "cannot be written in the current directory"},
              {"the file's name is taken by a directory", Spoiled::Folder, "is already in the current directory"},
              {"the file's name is taken by a FIFO that nobody reads", Spoiled::Fifo,
               "is already in the current directory"},
              {"another updater's file is there", Spoiled::Theirs, "is already in the current directory"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string cwd = dir + "/cwd";
    const bool cwdGone = row.how == Spoiled::CwdGone;
    std::filesystem::create_directories(row.how == Spoiled::Folder ? cwd + "/SN_update.sn" : cwd);
    if (row.how == Spoiled::Fifo) {
      ASSERT_EQ(mkfifo((cwd + "/SN_update.sn").c_str(), 0600), 0);
    }
    if (row.how == Spoiled::Theirs) std::ofstream(cwd + "/SN_update.sn") << "theirs";
    Cli cli({"--port", StartDetector({"--serial", "none"}), "--serial", "54321", "--update-server", url,
             "--config-server", "https://127.0.0.1:9", "--wait", "30"},
            cwd, cwdGone);
    EXPECT_EQ(cli.Wait(60s), 5) << cli.Output();
    const std::string out = cli.Output();
    // The folder it was to be written in is named, whole.
    const std::string box = std::string("The serial number file SN_update.sn ") + row.said + " " +
                            std::filesystem::weakly_canonical(cwd).string() + " (";
    EXPECT_NE(out.find("Updater: " + box), std::string::npos) << out;
    EXPECT_NE(out.find("korvex-updater-cli: " + box), std::string::npos) << out;
    if (row.how == Spoiled::Theirs) {
      EXPECT_EQ(testsupport::ReadFile(cwd + "/SN_update.sn"), "theirs") << "never overwritten, never deleted";
    }
    std::filesystem::remove_all(cwd);
    detector.reset();
  }
}

}  // namespace
