// What the console says when an update fails, against the simulators: the last
// line names the file, the step and what the detector or the server did, after
// the box's own text; and the status log, as it stands when a box is shown, is
// printed before the box's line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "core/BuildSettings.h"
#include "tests/sim/ConsoleSims.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace {

// The last line of what a program wrote (its stderr comes last).
std::string LastLine(const std::string& output) {
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

class ConsoleFailureLine : public consolesim::ConsoleSims {
 protected:
  ConsoleFailureLine() : ConsoleSims("console-failure-line") {}
  // The update server with a 60000-byte voice file (240 blocks at the
  // detector's unit size of 2048), and `faults`; its base URL.
  std::string StartServer(const std::vector<std::string>& faults) {
    return ConsoleSims::StartServer("abcdef0", {"voice=60000", "database=25000", "firmware=3000"}, faults);
  }
};

TEST_F(ConsoleFailureLine, NamesTheFileTheStepAndWhatHappened) {
  const struct {
    const char* name;
    std::vector<std::string> serverFaults;
    std::vector<std::string> detectorArgs;
    bool reachable;
    int status;
    std::string line;  // the last line, whole, or its start when `prefixOnly`
    bool prefixOnly;
  } rows[] = {
      {"a block rejected too often",
       {},
       {"--reject-block", "17:11"},
       true,
       5,
       "Updating Fail: the voice file, block 17 of 240: the detector answered 'N' 11 times",
       false},
      {"silence at the start of the second file",
       {},
       {"--silent-at", "start", "--fault-load", "2"},
       true,
       5,
       "Updating Fail: the database file, the start command: the detector did not answer",
       false},
      {"silence after the go-ahead",
       {},
       {"--silent-at", "size-reply"},
       true,
       5,
       "Updating Fail: the voice file, after the go-ahead: the detector did not send its memory sizes",
       false},
      {"the detector unplugged mid-file",
       {},
       {"--vanish-at", "block:5"},
       true,
       5,
       "Updating Fail: the voice file, block 5 of 240: the detector's port went away",
       false},
      {"a file missing on the server",
       {"database=404"},
       {},
       true,
       4,
       "File is not correct: the database file could not be downloaded: the server answered 404; nothing was sent "
       "to the detector",
       false},
      {"a file that comes short",
       {"voice=short"},
       {},
       true,
       4,
       "File is not correct: the voice file could not be downloaded: the server sent 61024 of the 62024 bytes it "
       "announced; nothing was sent to the detector",
       false},
      {"no update server",
       {},
       {},
       false,
       4,
       "Web server error: the voice file could not be downloaded: the update server could not be reached (",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string url = StartServer(row.serverFaults);
    if (!row.reachable) url = "http://127.0.0.1:9";
    driverig::Child cli({TRANSFER_UPDATER_CLI, "--port", StartDetector(row.detectorArgs), "--update-server", url,
                         "--config-server", "https://127.0.0.1:9", "--wait", "30", "--log", dir + "/support.log"});
    EXPECT_EQ(cli.Wait(90), row.status) << cli.Output();
    const std::string last = LastLine(cli.Output());
    const std::string expected = "korvex-updater-cli: " + row.line;
    if (row.prefixOnly) EXPECT_EQ(last.rfind(expected, 0), 0u) << cli.Output();
    else EXPECT_EQ(last, expected) << cli.Output();
    // The box keeps its own text; the reason goes to the last line and the log.
    const std::string box = row.line.substr(0, row.line.find(':'));
    EXPECT_NE(cli.Output().find("\nUpdater: " + box + "\n"), std::string::npos) << cli.Output();
    const std::string logged = testsupport::ReadFile(dir + "/support.log");
    EXPECT_NE(logged.find("result: " + row.line), std::string::npos) << logged;
    std::filesystem::remove(dir + "/support.log");
    detector.reset();
    server.reset();
  }
}

// The download is over before the status log's timer first ticks; the box of
// the file the server did not have comes right after. The log as the window
// shows it under that box, every download line "OK", is printed before it.
TEST_F(ConsoleFailureLine, TheStatusLogComesBeforeTheBox) {
  driverig::Child cli({TRANSFER_UPDATER_CLI, "--port", StartDetector({}), "--update-server",
                       StartServer({"database=404"}), "--config-server", "https://127.0.0.1:9", "--wait", "30"});
  EXPECT_EQ(cli.Wait(90), 4) << cli.Output();
  const std::string out = cli.Output();
  const size_t box = out.find("Updater: File is not correct\n");
  ASSERT_NE(box, std::string::npos) << out;
  for (const char* line : {"Voice status : OK\n", "Database status : OK\n", "Firmware status : OK\n"}) {
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << line << out;
    EXPECT_LT(at, box) << line << out;
  }
}

}  // namespace

// A file that fails its check stops the run before anything is loaded: no
// file's line in the log says it was loaded. The last file is the one that
// fails, so that every file before it would be drawn as loaded were they so.
TEST_F(ConsoleFailureLine, AFileThatFailsItsCheckLeavesNoFileShownLoaded) {
  const struct {
    const char* name;
    std::vector<std::string> sizes;  // replaces the server's firmware size
    std::vector<std::string> faults;
  } rows[] = {
      {"a firmware file too large for its buffer", {"firmware=200000"}, {}},
      {"a firmware file missing on the server", {}, {"firmware=404"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {TRANSFER_UPDATE_SERVER_SIM,
                                     "--ucode-file",
                                     dir + "/ucode",
                                     "--key",
                                     "abcdef0",
                                     "--size",
                                     "voice=6000",
                                     "--size",
                                     "database=2500"};
    for (const auto& s : row.sizes) args.insert(args.end(), {"--size", s});
    for (const auto& f : row.faults) args.insert(args.end(), {"--fault", f});
    server = std::make_unique<driverig::Child>(args);
    const std::string line = server->FirstLine();
    driverig::Child cli({TRANSFER_UPDATER_CLI, "--port", StartDetector({}), "--update-server",
                         line.substr(0, line.find(' ')), "--config-server", "https://127.0.0.1:9", "--wait", "30"});
    EXPECT_EQ(cli.Wait(90), 4) << cli.Output();
    const std::string out = cli.Output();
    EXPECT_NE(out.find("nothing was sent to the detector"), std::string::npos) << out;
    EXPECT_FALSE(std::regex_search(out, std::regex("file is updating\\.+OK"))) << out;
    detector.reset();
    server.reset();
  }
}
