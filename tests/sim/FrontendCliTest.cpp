// The console front end as a newcomer meets it: its command line, its output on
// a terminal and into a file, the support log, and --list.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/BuildSettings.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs a program on a new pseudo-terminal and collects what it writes there.
class PtyChild {
 public:
  // `columns`: the terminal's width (0 leaves it unset).
  explicit PtyChild(const std::vector<std::string>& argv, int columns = 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    m_pid = forkpty(&m_master, nullptr, nullptr, columns > 0 ? &size : nullptr);
    if (m_pid == 0) {
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~PtyChild() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0) close(m_master);
  }
  // Reads until the program ends (SIGTERM after `seconds`); its exit status.
  int Wait(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      pollfd p{m_master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        ssize_t n = read(m_master, buf, sizeof buf);
        if (n > 0) {
          m_output.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && errno != EIO && errno != EAGAIN) break;
      }
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline) kill(m_pid, SIGTERM);
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return m_output; }
  void Signal(int sig) { kill(m_pid, sig); }
  // The terminal's window is resized, as a user drags it.
  void Resize(int columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(m_master, TIOCSWINSZ, &size);
  }
  // Reads until `count` occurrences of `text` stand at or after `from`; false after `seconds`.
  bool WaitFor(const std::string& text, int seconds, size_t from = 0, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int seen = 0;
      for (size_t at = m_output.find(text, from); at != std::string::npos; at = m_output.find(text, at + 1)) ++seen;
      if (seen >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{m_master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        ssize_t n = read(m_master, buf, sizeof buf);
        if (n > 0) m_output.append(buf, static_cast<size_t>(n));
        if (n <= 0 && errno != EAGAIN) return false;
      }
    }
  }

 private:
  int m_pid = -1;
  int m_master = -1;
  std::string m_output;
};

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("frontend");
    std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);  // a bench's default record: the test's own
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The update server simulator with a voice file big enough to take a while.
  std::string StartServer() {
    server = std::make_unique<driverig::Child>(std::vector<std::string>{
        TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0", "--size", "voice=400000"});
    std::string line = server->FirstLine();
    return line.substr(0, line.find(' '));
  }
  std::string StartDetector() {
    detector = std::make_unique<driverig::Child>(
        std::vector<std::string>{TRANSFER_DETECTOR_SIM, "--model", "KorvexSolT", "--serial", "12345"});
    return detector->FirstLine();
  }

  std::string dir;
  std::unique_ptr<driverig::Child> server, detector;
};

TEST_F(FrontEnd, OnATerminalTheBarMovesAndTheLogHoldsNoSecret) {
  const std::string url = StartServer();
  const std::string pty = StartDetector();
  ASSERT_FALSE(url.empty());
  ASSERT_FALSE(pty.empty());
  const std::string log = dir + "/support.log";
  PtyChild cli({TRANSFER_UPDATER_CLI, "--port", pty, "--update-server", url, "--config-server", "https://127.0.0.1:9",
                "--wait", "20", "--log", log});
  ASSERT_EQ(cli.Wait(120), 0) << cli.Output();
  const std::string out = cli.Output();
  EXPECT_NE(out.find("Updater: Updating OK"), std::string::npos) << out;

  // The bar is redrawn in place with growing percentages.
  std::set<int> percents;
  std::regex bar("\r\033\\[KLoading voice \\(1/4\\) +\\[[#.]+\\] +([0-9]+)%");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), bar); it != std::sregex_iterator(); ++it)
    percents.insert(std::stoi((*it)[1]));
  EXPECT_GE(percents.size(), 2u) << "the voice bar did not move:\n" << out;

  const std::string support = testsupport::ReadFile(log);
  EXPECT_NE(support.find("sn=T12345&download_update=vce: status 200"), std::string::npos) << support;
  EXPECT_NE(support.find("voice file loaded: mode 2"), std::string::npos) << support;
  EXPECT_NE(support.find("result: Updating OK"), std::string::npos) << support;
  EXPECT_EQ(support.find(settings::ServerAccessCode), std::string::npos) << "the access code reached the log";
}

// The live bar's lines: what each redraw writes after "\r\033[K", from `from` on.
std::vector<std::string> BarRedraws(const std::string& out, size_t from) {
  static const std::regex bar(".*[0-9]%( +[0-9.]+ [KM]iB/s)? *");
  std::vector<std::string> lines;
  for (size_t at = out.find("\r\033[K", from); at != std::string::npos; at = out.find("\r\033[K", at + 1)) {
    const size_t start = at + 4;
    const std::string line = out.substr(start, out.find_first_of("\r\n", start) - start);
    if (std::regex_match(line, bar)) lines.push_back(line);
  }
  return lines;
}

// In a narrow terminal every redraw of the bar fits its width, read anew when
// the window is resized, and Ctrl-C's message starts a line of its own.
TEST_F(FrontEnd, InANarrowTerminalTheBarFitsAndCtrlCEndsItsLine) {
  const std::string url = StartServer();
  const std::string pty = StartDetector();
  PtyChild cli({TRANSFER_UPDATER_CLI, "--port", pty, "--update-server", url, "--config-server", "https://127.0.0.1:9",
                "--wait", "20"},
               40);
  ASSERT_TRUE(cli.WaitFor("\r\033[KVoice file is updating", 60)) << cli.Output();
  cli.Resize(30);
  const size_t resized = cli.Output().size();
  ASSERT_TRUE(cli.WaitFor("\r\033[K", 20, resized, 3)) << cli.Output();
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(30), 130) << cli.Output();
  const std::string out = cli.Output();

  const std::vector<std::string> wide = BarRedraws(out.substr(0, resized), 0);
  ASSERT_FALSE(wide.empty()) << out;
  for (const auto& line : wide) EXPECT_LE(line.size(), 39u) << line;
  // The first redraw after the resize may have asked the width before it.
  const std::vector<std::string> narrow = BarRedraws(out, out.find("\r\033[K", resized) + 1);
  ASSERT_FALSE(narrow.empty()) << out;
  for (const auto& line : narrow) EXPECT_LE(line.size(), 29u) << line;

  const size_t message = out.find("korvex-updater-cli: interrupted");
  ASSERT_NE(message, std::string::npos) << out;
  EXPECT_EQ(out[message - 1], '\n') << out;
}

// Ctrl-C in the middle of a file: the bar stays as it stood and one line
// follows it, saying once what was cut off; nothing is drawn after it.
TEST_F(FrontEnd, CtrlCMidFileLeavesTheBarAndOneLineAfterIt) {
  const std::string url = StartServer();
  const std::string pty = StartDetector();
  PtyChild cli({TRANSFER_UPDATER_CLI, "--port", pty, "--update-server", url, "--config-server", "https://127.0.0.1:9",
                "--wait", "20"},
               100);
  ASSERT_TRUE(cli.WaitFor("\r\033[KLoading voice (1/4)", 60)) << cli.Output();
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(30), 130) << cli.Output();
  const std::string out = cli.Output();
  const std::string tail = out.substr(out.rfind("\r\033[K") + 4);
  EXPECT_TRUE(std::regex_match(tail, std::regex("Loading voice \\(1/4\\) [^\r\n]*%[^\r\n]*\r\n"
                                                "korvex-updater-cli: interrupted while loading the voice file: the "
                                                "detector is left partly loaded and must be updated again\r\n")))
      << tail;
}

TEST_F(FrontEnd, IntoAFileItPrintsPlainLinesOnly) {
  const std::string url = StartServer();
  const std::string pty = StartDetector();
  driverig::Child cli({TRANSFER_UPDATER_CLI, "--port", pty, "--update-server", url, "--config-server",
                       "https://127.0.0.1:9", "--wait", "20"});
  ASSERT_EQ(cli.Wait(120), 0) << cli.Output();
  const std::string out = cli.Output();
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\033'), std::string::npos);
  EXPECT_NE(out.find("\nVoice file is updating...........................OK\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Updater: Updating OK\n"), std::string::npos) << out;
}

TEST_F(FrontEnd, ListShowsTheGivenPortAndSaysPlainlyWhenItIsGone) {
  const std::string pty = StartDetector();
  driverig::Child listed({TRANSFER_UPDATER_CLI, "--list", "--port", pty});
  ASSERT_EQ(listed.Wait(20), 0);
  EXPECT_NE(listed.Output().find(pty + "  [given with --port]\n"), std::string::npos) << listed.Output();
  detector.reset();
  driverig::Child gone({TRANSFER_UPDATER_CLI, "--list", "--port", pty});
  ASSERT_EQ(gone.Wait(20), 0);
  EXPECT_NE(gone.Output().find(pty + "  [given with --port]  (missing: No such file or directory)"), std::string::npos)
      << gone.Output();
}

// Started with its standard output and error closed, the console never writes
// its own output into a file it opens (here the support log would take the
// place of standard output, and --list's lines would land in it).
TEST_F(FrontEnd, StartedWithItsOutputClosedItWritesNothingIntoItsFiles) {
  const std::string log = dir + "/support.log";
  driverig::Child cli({"/bin/sh", "-c", "exec >&- 2>&-; exec \"$@\"", "sh", TRANSFER_UPDATER_CLI, "--list", "--port",
                       dir + "/none", "--log", log});
  EXPECT_EQ(cli.Wait(20), 0) << cli.Output();
  const std::string text = testsupport::ReadFile(log);
  EXPECT_EQ(text.find("[given with --port]"), std::string::npos) << text;
}

TEST_F(FrontEnd, BadCommandLinesGetOneLineAndStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"},
      {"--port"},
      {"--serial", "1234"},
      {"--serial", "ABCDE"},
      {"--serial", "1234\xD9"},
      {"--wait", "soon"},
      {"--drive", "nodelimiter"},
      {"--update-server", "ftp://mirror"},
      {"--update-server", "http://mirror/?mirror=1"},
      {"--config-server", "https://user:pass@mirror"},
      // The bench's options go with --bench, a single run serves one device.
      {"--serials", "20001-20005"},
      {"--report", "r.jsonl"},
      {"--count", "3"},
      {"--port", "a", "--port", "b"},
      {"--record", dir + "/r.sqlite"},
      {"--station", "bench-1"},
      {"--bench", "--station", ""},
      {"--bench", "--serial", "12345"},
      {"--bench", "--count", "0"},
      {"--serials", "ask"},
      {"--bell"},
      // The record's commands: one at a time, on their own.
      {"--history", "--export", "csv"},
      {"--export", "xml"},
      {"--since", "2027-01-01"},
      {"--bench", "--history"},
      {"--export", "csv", "--since", "01/02/2027"},
      {"--export", "csv", "--since", "2999-01-01"},
      {"--import-report", dir + "/none.jsonl", "--list"},
      // A password is never taken on the command line (nor repeated).
      {"--bench", "--record", "postgresql://bench:s3cret@127.0.0.1:9/bench"},
      {"--bench", "--record", "host=127.0.0.1 port=9 password=s3cret"},
      {"--bench", "--record", "postgresql://u:s3cret%zz@127.0.0.1:9/db"},
      {"--bench", "--record", "PostgreSQL://u:s3cret@127.0.0.1:9/db"},
      {"--bench", "--record", " postgresql://u:s3cret@[::1/db"},
      {"--bench", "--record", "host=127.0.0.1 port=9 password=s3cr et"},
      {"--bench", "--record", "dbname=postgresql://u:s3cret@127.0.0.1:9/db"},
      {"--bench", "--record", "mysql://u:s3cret@127.0.0.1/db"},
      {"--bench", "--record", "postgresql//u:s3cret@127.0.0.1/db"},
      {"--bench", "--record", "host 127.0.0.1 password s3cret"},
      {"--bench", "--record", "host=127.0.0.1 user=u:s3cret"},
      {"--bench", "--record", "host=s3cret@127.0.0.1"},
      {"--bench", "--serials", "20005-20001", "--report", "/dev/null/r.jsonl"},
      {"--bench", "--report", "/dev/null/r.jsonl"},
      {"--bench", "--serials", "", "--report", dir + "/r.jsonl"},
      {"--bench", "--serials=", "--report", dir + "/r.jsonl"}};
  for (const auto& args : cases) {
    std::vector<std::string> argv{TRANSFER_UPDATER_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    driverig::Child cli(argv);
    EXPECT_EQ(cli.Wait(20), 2) << args[0] << " " << cli.Output();
    const std::string out = cli.Output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  }
  driverig::Child help({TRANSFER_UPDATER_CLI, "--help"});
  ASSERT_EQ(help.Wait(20), 0);
  for (const char* line : {"  3    no detector was found in time", "  5    the files could not be loaded",
                           "  6    no detector was found in time, and the detector's port was refused to",
                           "  7    no detector was found in time, and the detector's port was in use by"})
    EXPECT_NE(help.Output().find(line), std::string::npos) << line;
}

TEST_F(FrontEnd, NoDetectorEndsWithItsOwnStatus) {
  driverig::Child cli(
      {TRANSFER_UPDATER_CLI, "--port", dir + "/no-such-port", "--wait", "1", "--config-server", "https://127.0.0.1:9"});
  EXPECT_EQ(cli.Wait(30), 3) << cli.Output();
  EXPECT_NE(cli.Output().find("no detector found"), std::string::npos);
}

}  // namespace
