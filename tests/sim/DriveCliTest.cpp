// The whole drive path through the console front end: the update server
// simulator, the detector simulator's drive mode on an image file, and
// korvex-updater-cli with --drive. Real timing: about 2 s of waits per file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "core/BuildSettings.h"
#include "tests/sim/DriveRig.h"
#include "tools/update_server_sim/UpdateFileBytes.h"

namespace {

const char* const kKinds[4] = {"voice", "database", "radar", "firmware"};
const uint32_t kSizes[4] = {5000, 3000, 1024, 2000};

// The update server and the simulated detector on one drive, with the drive
// pulled out: a drive attached before the updater starts is only marked (it
// must be reconnected), so it is plugged in once the updaters' start-up is over.
struct DriveCliRig {
  // `detectorArgs`: more options of the simulated detector (its faults);
  // `serverArgs`: more options of the update server (its faults, its sizes).
  explicit DriveCliRig(const std::vector<std::string>& detectorArgs = {},
                       const std::vector<std::string>& serverArgs = {})
      : rig("K-ST0012345") {
    const std::string codeFile = rig.dir + "/ucode";
    std::ofstream(codeFile) << settings::ServerAccessCode;
    const std::string keyFile = rig.dir + "/key";
    std::ofstream(keyFile) << settings::ConfigKey;
    std::vector<std::string> serverArgv = {DRIVE_UPDATE_SERVER_SIM,
                                           "--ucode-file",
                                           codeFile,
                                           "--key-file",
                                           keyFile,
                                           "--size",
                                           "voice=5000",
                                           "--size",
                                           "database=3000",
                                           "--size",
                                           "radar=1024",
                                           "--size",
                                           "firmware=2000"};
    serverArgv.insert(serverArgv.end(), serverArgs.begin(), serverArgs.end());
    server = std::make_unique<driverig::Child>(serverArgv);
    const std::string line = server->FirstLine();
    url = line.substr(0, line.find(' '));
    std::vector<std::string> detectorArgv = {
        DRIVE_DETECTOR_SIM, "--drive", rig.root + "=" + rig.image, "--load-marker", settings::LoadCommandMarkerHex,
        "--record",         rig.record};
    detectorArgv.insert(detectorArgv.end(), detectorArgs.begin(), detectorArgs.end());
    detector = std::make_unique<driverig::Child>(detectorArgv);
    detectorStarted = !detector->FirstLine().empty();
    std::rename(rig.image.c_str(), (rig.image + ".out").c_str());
  }
  void Plug() const { std::rename((rig.image + ".out").c_str(), rig.image.c_str()); }
  std::unique_ptr<driverig::Child> Updater(const std::string& wait) const {
    return std::make_unique<driverig::Child>(
        std::vector<std::string>{DRIVE_UPDATER_CLI, "--verbose", "--drive", rig.root + "=" + rig.image,
                                 "--update-server", url, "--config-server", "https://127.0.0.1:9", "--wait", wait});
  }
  // The detector's record once it holds `count` loads (or after 20 s).
  std::vector<std::string> Loads(size_t count) const {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((lines = rig.LoadLines()).size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lines;
  }
  // Every load of the record accepted, each file as the server made it.
  void ExpectOneWholeUpdate() const {
    const auto lines = Loads(4);
    ASSERT_EQ(lines.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(kKinds[k]);
      EXPECT_NE(lines[k].find("accepted"), std::string::npos) << lines[k];
      auto expected = updsim::MakeUpdateFile("T12345", *updsim::KindByName(kKinds[k]), kSizes[k]);
      expected[256] = '#';
      EXPECT_EQ(rig.LoadedFile(k + 1), expected);
    }
  }

  driverig::DriveRig rig;
  std::unique_ptr<driverig::Child> server, detector;
  std::string url;
  bool detectorStarted = false;
};

TEST(DriveCli, UpdatesAKorvexSolTDriveDetector) {
  DriveCliRig r;
  ASSERT_EQ(r.url.rfind("http://127.0.0.1:", 0), 0u) << r.server->Output();
  ASSERT_TRUE(r.detectorStarted);
  auto cli = r.Updater("20");
  ASSERT_TRUE(cli->WaitForOutput("api_config.php", 20)) << cli->Output();
  r.Plug();
  ASSERT_EQ(cli->Wait(90), 0) << cli->Output();
  EXPECT_NE(cli->Output().find("Updating OK"), std::string::npos) << cli->Output();
  // The box comes right after the last file; the log as the window shows it
  // under the box, the last file "OK", is printed before the box's line.
  const size_t lastOk = cli->Output().find("Firmware file is updating.....................OK\n");
  const size_t box = cli->Output().find("Updater: Updating OK\n");
  ASSERT_NE(lastOk, std::string::npos) << cli->Output();
  EXPECT_LT(lastOk, box) << cli->Output();
  r.ExpectOneWholeUpdate();
}

// The drive goes away once the first file is loaded: the files after it
// cannot be written, and the last line says which file and what the drive did.
TEST(DriveCli, TheLastLineSaysWhereTheDriveVanished) {
  DriveCliRig r({"--vanish-after-loads", "1"});
  ASSERT_TRUE(r.detectorStarted);
  auto cli = r.Updater("20");
  ASSERT_TRUE(cli->WaitForOutput("api_config.php", 20)) << cli->Output();
  r.Plug();
  ASSERT_EQ(cli->Wait(90), 5) << cli->Output();
  std::string out = cli->Output();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const std::string last = out.substr(out.rfind('\n') + 1);
  EXPECT_EQ(last.rfind("korvex-updater-cli: Failed To Upload Data. Please Retry: the database file: the drive had "
                       "vanished before test.msc was written (",
                       0),
            0u)
      << cli->Output();
  EXPECT_NE(cli->Output().find("\nUpdater: Failed To Upload Data. Please Retry\n"), std::string::npos);
  // Only the file that went in is shown loaded: the ones passed over never were.
  EXPECT_TRUE(std::regex_search(cli->Output(), std::regex("Voice file is updating\\.+OK"))) << cli->Output();
  EXPECT_FALSE(std::regex_search(cli->Output(), std::regex("(Database|firmware) file is updating\\.+OK")))
      << cli->Output();
}

// A firmware file too large for its buffer stops the run before the first
// file is written: the drive is left as it was and no file's line in the log
// says it was loaded.
TEST(DriveCli, AFileThatFailsItsCheckLeavesNoFileShownLoaded) {
  DriveCliRig r({}, {"--size", "firmware=200000"});
  ASSERT_TRUE(r.detectorStarted);
  auto cli = r.Updater("20");
  ASSERT_TRUE(cli->WaitForOutput("api_config.php", 20)) << cli->Output();
  r.Plug();
  ASSERT_EQ(cli->Wait(90), 4) << cli->Output();
  const std::string out = cli->Output();
  EXPECT_NE(out.find("nothing was sent to the detector"), std::string::npos) << out;
  EXPECT_FALSE(std::regex_search(out, std::regex("file is updating\\.+OK"))) << out;
  EXPECT_TRUE(r.rig.LoadLines().empty());
}

// Two updaters that both see one detector drive: the first to find it serves
// it, the other leaves it alone (and, told to wait only a few seconds, gives up
// while the first one's update still runs). The detector gets one update, never
// two updaters' files over each other.
TEST(DriveCli, TwoUpdatersNeverShareADrive) {
  DriveCliRig r;
  ASSERT_TRUE(r.detectorStarted);
  auto first = r.Updater("6");
  auto second = r.Updater("6");
  ASSERT_TRUE(first->WaitForOutput("api_config.php", 20)) << first->Output();
  ASSERT_TRUE(second->WaitForOutput("api_config.php", 20)) << second->Output();
  r.Plug();
  const int a = first->Wait(90), b = second->Wait(90);
  const auto& winner = a == 0 ? *first : *second;
  const auto& loser = a == 0 ? *second : *first;
  ASSERT_TRUE((a == 0 && b == 3) || (a == 3 && b == 0)) << "statuses " << a << " and " << b << "\n"
                                                        << first->Output() << "\n----\n"
                                                        << second->Output();
  EXPECT_NE(winner.Output().find("Updating OK"), std::string::npos) << winner.Output();
  EXPECT_NE(loser.Output().find("is in use by another updater"), std::string::npos) << loser.Output();
  r.ExpectOneWholeUpdate();
  EXPECT_EQ(r.rig.LoadLines().size(), 4u);
}

}  // namespace
