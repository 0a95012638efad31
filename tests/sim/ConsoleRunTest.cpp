// A console run from start to end against the simulators: the exit status of
// each way a run ends, the access code and key absent from everything the run
// writes, and what the console says while it waits for a detector.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/BuildSettings.h"
#include "tests/sim/ConsoleSims.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/Process.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<std::string> TracedArgv(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
  std::vector<std::string> all = prefix;
  all.push_back(TRANSFER_UPDATER_CLI);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The console front end with KORVEX_TRACE=1, its stdout and stderr in one pipe.
class TracedCli : public testsupport::Process {
 public:
  // `prefix` runs the console under another program (setpriv: as another user).
  explicit TracedCli(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {})
      : Process(TracedArgv(args, prefix), {.env = {"KORVEX_TRACE=1"}, .endSignal = SIGKILL}) {}
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The update server simulator serves small files.
class ConsoleRun : public consolesim::ConsoleSims {
 protected:
  ConsoleRun() : ConsoleSims("console-run") {}
  std::string StartServer(const std::vector<std::string>& faults) {
    return ConsoleSims::StartServer(settings::ConfigKey, {"voice=6000", "database=2500", "firmware=3000"}, faults);
  }
};

// Each way an update ends has its status, and nothing the run writes (stdout,
// stderr with the byte trace, the support log) holds the access code or the key.
TEST_F(ConsoleRun, EachEndHasItsStatusAndNoSecretIsWritten) {
  const struct {
    const char* name;
    std::vector<std::string> serverFaults;
    std::vector<std::string> detectorArgs;  // none: no detector at all
    bool detector;
    bool reachable;  // the update server can be reached
    int status;
  } rows[] = {
      {"updated", {}, {}, true, true, 0},
      {"no detector", {}, {}, false, true, 3},
      {"update server unreachable", {}, {}, true, false, 4},
      {"a file is missing (404)", {"database=404"}, {}, true, true, 4},
      {"a file comes short", {"voice=short"}, {}, true, true, 4},
      {"the detector falls silent", {}, {"--silent-at", "start"}, true, true, 5},
      {"the detector falls silent at the second file",
       {},
       {"--silent-at", "start", "--fault-load", "2"},
       true,
       true,
       5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string url = StartServer(row.serverFaults);
    if (!row.reachable) url = "http://127.0.0.1:9";
    const std::string port = row.detector ? StartDetector(row.detectorArgs) : dir + "/no-such-port";
    const std::string log = dir + "/support-" + std::to_string(&row - rows) + ".log";
    TracedCli cli({"--port", port, "--update-server", url, "--config-server", "https://127.0.0.1:9", "--wait",
                   row.detector ? "30" : "2", "--log", log, "--verbose"});
    EXPECT_EQ(cli.Wait(90s), row.status) << cli.Output();
    const std::string written = cli.Output() + testsupport::ReadFile(log);
    for (const char* secret : {settings::ServerAccessCode, settings::ConfigKey})
      EXPECT_EQ(written.find(secret), std::string::npos) << "a secret was written:\n" << written;
    // The requests were logged, only without their secrets.
    EXPECT_NE(written.find("key=***"), std::string::npos) << written;
    if (row.detector) {
      EXPECT_NE(written.find("ucode=***"), std::string::npos) << written;
      EXPECT_NE(written.find("] trace: tx"), std::string::npos) << "the byte trace was on";
    }
    if (row.status == 0) {  // the load's replies woke one thread, not the reader and then the worker
      EXPECT_NE(testsupport::ReadFile(log).find("replies are read by the loading worker"), std::string::npos)
          << testsupport::ReadFile(log);
      // Each write is traced once: the go-ahead "Y\r\n" goes once per file of the Quill.
      EXPECT_EQ(Count(cli.Output(), "] trace: tx 3: 59 0D 0A\n"), 3u) << cli.Output();
    }
    detector.reset();
    server.reset();
  }
}

// A server option is a base URL; a query, a fragment or user info in it is a
// bad command line, said in one line that does not repeat the URL.
TEST_F(ConsoleRun, AServerBaseWithAQueryIsABadCommandLine) {
  for (const char* option : {"--update-server", "--config-server"}) {
    for (const std::string url : {"http://127.0.0.1:1/?mirror=1", "http://127.0.0.1:1/#x", "http://u:pw@127.0.0.1:1"}) {
      TracedCli cli({option, url, "--port", dir + "/no-such-port", "--wait", "1"});
      EXPECT_EQ(cli.Wait(20s), 2) << option << " " << url << "\n" << cli.Output();
      EXPECT_EQ(Count(cli.Output(), "\n"), 1u) << cli.Output();
      EXPECT_EQ(cli.Output().find(url), std::string::npos) << cli.Output();
    }
  }
}

// This program's whole name, as the busy-port text gives it.
std::string OwnName() { return std::filesystem::read_symlink("/proc/self/exe").filename().string(); }

// While it waits the console says so, and says once why the port it looks at
// gives no detector; --wait ends with the last reason seen.
TEST_F(ConsoleRun, WaitingSaysWhatItWaitsFor) {
  const std::string missing = dir + "/no-such-port";
  const std::string silentPort = StartDetector({"--silent-after", "0"});
  const std::unique_ptr<driverig::Child> silent = std::move(detector);
  const std::string heldPort = StartDetector({});
  // Another program holds the detector's port.
  const int held = open(heldPort.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const struct {
    std::string port, reason;
    int status;
    bool boxed;  // the dialog's box says it (printed as "Updater: ...")
  } rows[] = {
      {missing, missing + " does not exist", 3, false},
      {heldPort,
       heldPort + " is in use by " + OwnName() + " (pid " + std::to_string(getpid()) +
           "): end it, and the updater opens the port by itself.",
       7, true},
      {silentPort, silentPort + " opens, but no detector answers its identification query", 3, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.port);
    TracedCli cli(
        {"--port", row.port, "--wait", "5", "--config-server", "https://127.0.0.1:9", "--log", dir + "/support.log"});
    EXPECT_EQ(cli.Wait(30s), row.status) << cli.Output();
    const std::string out = cli.Output();
    EXPECT_EQ(Count(out, "Waiting for a detector... (connect it over USB)\n"), 1u) << out;
    EXPECT_EQ(Count(out, (row.boxed ? "\nUpdater: " : "\n") + row.reason + "\n"), 1u) << out;
    EXPECT_EQ(Count(out, row.reason), 2u) << "said once while waiting, once at the end:\n" << out;
    EXPECT_NE(out.find("korvex-updater-cli: no detector found: " + row.reason + "\n"), std::string::npos) << out;
    EXPECT_NE(testsupport::ReadFile(dir + "/support.log").find("result: no detector found: " + row.reason),
              std::string::npos);
  }
  close(held);
}

// A user who may not open the detector's port (not in the dialout group) is
// told once which device and what to do, by the console and by --list in the
// same words, and the status says so. The port's mode lets no one in; root
// opens it all the same, so root runs the console as nobody.
TEST_F(ConsoleRun, APortRefusedToTheUserIsExplainedOnce) {
  const bool root = getuid() == 0;
  if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "as root, this needs setpriv to run as nobody";
  const std::string port = StartDetector({});
  ASSERT_EQ(chmod(port.c_str(), 0), 0);
  const std::vector<std::string> asNobody = root ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534",
                                                                            "--clear-groups"}
                                                 : std::vector<std::string>{};
  const std::string reason =
      port +
      " cannot be opened: this user may not use it (permission denied). Add the user to the dialout group "
      "(sudo usermod -aG dialout $USER) and log in again, or install the package's udev rule with the detector's "
      "USB ids (see \"Access rights\" in /usr/share/doc/korvex-updater-cli/README.md).";

  TracedCli cli({"--port", port, "--wait", "4", "--config-server", "https://127.0.0.1:9"}, asNobody);
  EXPECT_EQ(cli.Wait(30s), 6) << cli.Output();
  const std::string out = cli.Output();
  EXPECT_EQ(Count(out, "\nUpdater: " + reason + "\n"), 1u) << "one box for several polls:\n" << out;
  EXPECT_NE(out.find("korvex-updater-cli: no detector found: " + reason + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Permission denied"), std::string::npos) << "the bare system message is not all it says:\n" << out;

  TracedCli listed({"--list", "--port", port}, asNobody);
  EXPECT_EQ(listed.Wait(30s), 0) << listed.Output();
  EXPECT_NE(listed.Output().find(port + "  [given with --port]\n    " + reason + "\n"), std::string::npos)
      << listed.Output();
}

}  // namespace
