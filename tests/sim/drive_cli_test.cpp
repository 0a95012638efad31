// The whole drive path through the console front end: the update server
// simulator, the detector simulator's drive mode on an image file, and
// korvex-updater-cli with --drive. Real timing: about 2 s of waits per file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/BuildSettings.h"
#include "tests/sim/drive_rig.h"
#include "tools/update_server_sim/UpdateFileBytes.h"

namespace {

TEST(DriveCli, UpdatesAKorvexSolTDriveDetector) {
  driverig::DriveRig rig("K-ST0012345");
  const std::string codeFile = rig.dir + "/ucode";
  std::ofstream(codeFile) << settings::ServerAccessCode;
  const std::string keyFile = rig.dir + "/key";
  std::ofstream(keyFile) << settings::ConfigKey;
  const uint32_t sizes[4] = {5000, 3000, 1024, 2000};
  driverig::Child server({DRIVE_UPDATE_SERVER_SIM, "--ucode-file", codeFile, "--key-file", keyFile, "--size", "voice=5000", "--size",
                          "database=3000", "--size", "radar=1024", "--size", "firmware=2000"});
  const std::string url = server.FirstLine();
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << server.Output();

  driverig::Child detector({DRIVE_DETECTOR_SIM, "--drive", rig.root + "=" + rig.image, "--load-marker",
                            settings::LoadCommandMarkerHex, "--record", rig.record});
  ASSERT_NE(detector.FirstLine(), "");

  // A drive attached before the updater starts is only marked (it must be
  // reconnected): plug it in once the start-up is over (the release-date
  // request comes after the start-up scan).
  const std::string unplugged = rig.image + ".out";
  std::rename(rig.image.c_str(), unplugged.c_str());
  driverig::Child cli({DRIVE_UPDATER_CLI, "--verbose", "--drive", rig.root + "=" + rig.image, "--update-server",
                       url.substr(0, url.find(' ')), "--config-server", "https://127.0.0.1:9", "--wait", "20"});
  ASSERT_TRUE(cli.WaitForOutput("api_config.php", 20)) << cli.Output();
  std::rename(unplugged.c_str(), rig.image.c_str());
  ASSERT_EQ(cli.Wait(90), 0) << cli.Output();
  EXPECT_NE(cli.Output().find("Updating OK"), std::string::npos) << cli.Output();

  const char* kinds[4] = {"voice", "database", "radar", "firmware"};
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((lines = rig.LoadLines()).size() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(lines.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(kinds[k]);
    EXPECT_NE(lines[k].find("accepted"), std::string::npos) << lines[k];
    auto expected = updsim::MakeUpdateFile("T12345", *updsim::KindByName(kinds[k]), sizes[k]);
    expected[256] = '#';
    EXPECT_EQ(rig.LoadedFile(k + 1), expected);
  }
}

}  // namespace
