// A detector without a serial number, through the console front end on both
// links: it is asked for one, --serial answers, the number is loaded into the
// detector, and the update that follows asks the server with the new number.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/BuildSettings.h"
#include "tests/sim/drive_rig.h"
#include "tests/support/TestSupport.h"
#include "tests/support/server_sim.h"

namespace {

class SerialNumberCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("sn-cli");
    std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
    requests = dir + "/requests.log";
    server = std::make_unique<driverig::Child>(std::vector<std::string>{
        TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0", "--log", requests});
    const std::string line = server->FirstLine();
    url = line.substr(0, line.find(' '));
    ASSERT_EQ(url.rfind("http://", 0), 0u) << server->Output();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The sn value of every request the server saw.
  std::vector<std::string> RequestedSerials() {
    std::vector<std::string> sns;
    for (const auto& line : testsupport::ReadLines(requests))
      if (line.find("/api/get.php") != std::string::npos) sns.push_back(testsupport::LogField(line, "sn"));
    return sns;
  }

  void ExpectLoadedThenUpdated(const driverig::Child& cli, const std::string& loadedBox) {
    const std::string out = cli.Output();
    const auto prompt = out.find("Please input serial number");
    const auto loaded = out.find(loadedBox);
    const auto updated = out.find("Updater: Updating OK");
    ASSERT_NE(prompt, std::string::npos) << out;
    ASSERT_NE(loaded, std::string::npos) << out;
    ASSERT_NE(updated, std::string::npos) << out;
    EXPECT_LT(prompt, loaded);
    EXPECT_LT(loaded, updated);
    const auto sns = RequestedSerials();
    ASSERT_EQ(sns.size(), 4u);
    for (const auto& sn : sns) EXPECT_EQ(sn, "T54321");
    EXPECT_FALSE(std::filesystem::exists(dir + "/SN_update.sn")) << "the file is gone once loaded";
  }

  // A serial detector without a number, simulated with `simArgs`, provisioned and updated.
  void ProvisionAndUpdateOverSerial(std::vector<std::string> simArgs) {
    simArgs.insert(simArgs.begin(), {TRANSFER_DETECTOR_SIM, "--serial", "none"});
    driverig::Child detector(simArgs);
    const std::string pty = detector.FirstLine();
    ASSERT_FALSE(pty.empty());
    // The serial-number file is written in the current directory: run there.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    driverig::Child cli({TRANSFER_UPDATER_CLI, "--port", pty, "--serial", "54321", "--update-server", url,
                         "--config-server", "https://127.0.0.1:9", "--wait", "30"});
    std::filesystem::current_path(old);
    ASSERT_EQ(cli.Wait(120), 0) << cli.Output();
    ExpectLoadedThenUpdated(cli, "Updater: Serial number 54321 is loaded\n");
  }

  std::string dir, requests, url;
  std::unique_ptr<driverig::Child> server;
};


TEST_F(SerialNumberCli, SerialDetectorIsAskedAfterTheFifthReplyThenUpdated) {
  ProvisionAndUpdateOverSerial({"--model", "KorvexSolT"});
}

// The identification reply outgrows one reader pass: its tail is still held
// when the load purges and sends its start command, which a detector that
// thinks for 30 ms answers only after that.
TEST_F(SerialNumberCli, ALongIdentificationReplyDoesNotAnswerTheLoad) {
  ProvisionAndUpdateOverSerial({"--model", "KorvexSolT" + std::string(60, 'x'), "--reply-delay", "30"});
}

TEST_F(SerialNumberCli, DriveDetectorIsAskedAtIdentificationThenUpdated) {
  driverig::DriveRig rig("K-ST", /*marked=*/false);
  driverig::Child detector({TRANSFER_DETECTOR_SIM, "--drive", rig.root + "=" + rig.image, "--load-marker",
                            settings::LoadCommandMarkerHex, "--record", rig.record});
  ASSERT_NE(detector.FirstLine(), "");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  driverig::Child cli({TRANSFER_UPDATER_CLI, "--verbose", "--drive", rig.root + "=" + rig.image, "--serial", "54321",
                       "--update-server", url, "--config-server", "https://127.0.0.1:9", "--wait", "30"});
  std::filesystem::current_path(old);
  // Plugged in after the start-up scan (the release-date request follows it).
  ASSERT_TRUE(cli.WaitForOutput("api_config.php", 20)) << cli.Output();
  rig.WriteSector(1, {'B', 'R', 'M', 'S', 'C', 0});
  ASSERT_EQ(cli.Wait(120), 0) << cli.Output();
  ExpectLoadedThenUpdated(cli, "Updater: Serial number 54321 is loaded !!!\n");
}

}  // namespace
