// What the console says when an update fails, against the simulators: the
// status log, as it stands when a box is shown, is printed before the box's line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/BuildSettings.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/TestSupport.h"

namespace {

class ConsoleFailureLine : public testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("console-failure-line");
    std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The update server with a 60000-byte voice file (240 blocks at the
  // detector's unit size of 2048), and `faults`; its base URL.
  std::string StartServer(const std::vector<std::string>& faults) {
    std::vector<std::string> args = {TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0",
                                     "--size", "voice=60000", "--size", "database=25000", "--size", "firmware=3000"};
    for (const auto& f : faults) args.insert(args.end(), {"--fault", f});
    server = std::make_unique<driverig::Child>(args);
    const std::string line = server->FirstLine();
    return line.substr(0, line.find(' '));
  }
  std::string StartDetector(const std::vector<std::string>& args) {
    std::vector<std::string> all = {TRANSFER_DETECTOR_SIM, "--model", "Korvex Quill", "--unit-size", "2048",
                                    "--image-unit-size", "1024", "--image-unit-count", "8"};
    all.insert(all.end(), args.begin(), args.end());
    detector = std::make_unique<driverig::Child>(all);
    return detector->FirstLine();
  }

  std::string dir;
  std::unique_ptr<driverig::Child> server, detector;
};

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
