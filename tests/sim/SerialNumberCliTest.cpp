// A detector without a serial number, through the console front end on both
// links: it is asked for one, --serial answers, the number is loaded into the
// detector, its next identification must report it, and the update that
// follows asks the server with that number. Two updaters in one folder each
// give their own detector its own number, or one fails clearly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/BuildSettings.h"
#include "tests/sim/DriveRig.h"
#include "tests/sim/TransferSupport.h"
#include "tests/support/ServerSim.h"
#include "tests/support/TestSupport.h"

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

  // Consoles started at once, all in `cwd` (where INPUT writes SN_update.sn).
  // Racing, each reads the serial-number file back only `readDelayMs` after
  // writing it, so that both have written theirs before either reads.
  std::vector<std::unique_ptr<driverig::Child>> StartConsoles(const std::string& cwd,
                                                              const std::vector<std::vector<std::string>>& args,
                                                              int readDelayMs = 0) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanBefore = asan ? asan : "";
    if (readDelayMs > 0) {
      setenv("LD_PRELOAD", SLOW_SN_READ_PRELOAD, 1);
      // In the ASan build the preloaded module comes before the sanitizer's runtime.
      setenv("ASAN_OPTIONS", (asanBefore + (asanBefore.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
      setenv("KORVEX_TEST_SN_READ_DELAY_MS", std::to_string(readDelayMs).c_str(), 1);
    }
    std::vector<std::unique_ptr<driverig::Child>> consoles;
    for (const auto& a : args) {
      std::vector<std::string> all = {TRANSFER_UPDATER_CLI,  "--update-server", url, "--config-server",
                                      "https://127.0.0.1:9", "--wait",          "30"};
      all.insert(all.end(), a.begin(), a.end());
      consoles.push_back(std::make_unique<driverig::Child>(all));
    }
    unsetenv("LD_PRELOAD");
    unsetenv("KORVEX_TEST_SN_READ_DELAY_MS");
    if (asan) setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    std::filesystem::current_path(old);
    return consoles;
  }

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
    // An image memory of 8 KiB rather than 128: a database or firmware load fills all of it.
    simArgs.insert(simArgs.begin(), {TRANSFER_DETECTOR_SIM, "--serial", "none", "--image-unit-count", "8"});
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

// After the load, the detector reports another number, or none: no update file
// is requested, and the run ends as a failed serial-number load (status 5)
// naming both numbers.
TEST_F(SerialNumberCli, ADetectorThatReportsAnotherNumberAfterTheLoadIsNotUpdated) {
  const struct {
    bool drive;
    const char* stored;
    const char* said;
  } rows[] = {
      {false, "33333", "Serial number 54321 was loaded, but the detector reports serial number 33333"},
      {false, "none", "Serial number 54321 was loaded, but the detector reports no serial number"},
      {true, "33333", "Serial number 54321 was loaded, but the detector reports serial number 33333"},
      {true, "none", "Serial number 54321 was loaded, but the detector reports no serial number"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.drive ? "drive, " : "serial, ") + row.stored);
    std::filesystem::remove(requests);
    std::unique_ptr<driverig::DriveRig> rig;
    std::unique_ptr<driverig::Child> detector;
    std::vector<std::string> where;
    if (row.drive) {
      rig = std::make_unique<driverig::DriveRig>("K-ST", /*marked=*/false);
      detector = std::make_unique<driverig::Child>(
          std::vector<std::string>{TRANSFER_DETECTOR_SIM, "--drive", rig->root + "=" + rig->image, "--load-marker",
                                   settings::LoadCommandMarkerHex, "--misstore-serial", row.stored});
      ASSERT_NE(detector->FirstLine(), "");
      where = {"--verbose", "--drive", rig->root + "=" + rig->image};
    } else {
      detector = std::make_unique<driverig::Child>(std::vector<std::string>{
          TRANSFER_DETECTOR_SIM, "--model", "KorvexSolT", "--serial", "none", "--misstore-serial", row.stored});
      const std::string pty = detector->FirstLine();
      ASSERT_FALSE(pty.empty());
      where = {"--port", pty};
    }
    where.insert(where.end(), {"--serial", "54321"});
    auto consoles = StartConsoles(dir, {where});
    if (row.drive) {
      ASSERT_TRUE(consoles[0]->WaitForOutput("api_config.php", 20)) << consoles[0]->Output();
      rig->WriteSector(1, {'B', 'R', 'M', 'S', 'C', 0});
    }
    EXPECT_EQ(consoles[0]->Wait(90), 5) << consoles[0]->Output();
    const std::string out = consoles[0]->Output();
    EXPECT_NE(out.find("Updater: " + std::string(row.said)), std::string::npos) << out;
    EXPECT_NE(out.find("korvex-updater-cli: " + std::string(row.said)), std::string::npos) << out;
    EXPECT_EQ(out.find("Updating OK"), std::string::npos) << out;
    EXPECT_TRUE(RequestedSerials().empty()) << "no update file is requested for an unconfirmed number";
  }
}

// Two updaters started together in one folder against two detectors, on each
// link, with and without serial numbers to give: each updates its own detector
// with its own number, or (only when a number is given) one ends with status 5
// and a clear reason; never a detector that carries one number and files made
// for another.
TEST_F(SerialNumberCli, TwoUpdatersInOneFolderEachUseTheirOwnNumber) {
  const std::string numbers[2] = {"11111", "22222"};
  for (const bool drive : {false, true}) {
    for (const bool provision : {true, false}) {
      SCOPED_TRACE(std::string(drive ? "drive" : "serial") + (provision ? ", numbers given" : ", numbers known"));
      const std::string shared = testsupport::MakeScratchDir("sn-cli-shared");
      std::vector<std::unique_ptr<driverig::DriveRig>> rigs;
      std::vector<std::string> stores;
      std::vector<std::unique_ptr<driverig::Child>> detectors;
      std::vector<std::vector<std::string>> args;
      for (int i = 0; i < 2; ++i) {
        if (drive) {
          rigs.push_back(std::make_unique<driverig::DriveRig>(provision ? "K-ST" : "K-ST00" + numbers[i], false));
          const auto& rig = *rigs.back();
          detectors.push_back(std::make_unique<driverig::Child>(
              std::vector<std::string>{TRANSFER_DETECTOR_SIM, "--drive", rig.root + "=" + rig.image, "--load-marker",
                                       settings::LoadCommandMarkerHex, "--record", rig.record}));
          ASSERT_NE(detectors.back()->FirstLine(), "");
          args.push_back({"--verbose", "--drive", rig.root + "=" + rig.image, "--serial", numbers[i]});
        } else {
          stores.push_back(shared + "/store" + std::to_string(i));
          std::filesystem::create_directory(stores.back());
          detectors.push_back(std::make_unique<driverig::Child>(std::vector<std::string>{
              TRANSFER_DETECTOR_SIM, "--model", "Korvex Quill", "--serial", provision ? "none" : numbers[i], "--store",
              stores.back(), "--unit-size", "2048", "--image-unit-size", "1024", "--image-unit-count", "8"}));
          const std::string pty = detectors.back()->FirstLine();
          ASSERT_FALSE(pty.empty());
          args.push_back({"--port", pty, "--serial", numbers[i]});
        }
      }
      // Both reach INPUT within a poll of each other; neither reads its file
      // back before the other has written its own.
      auto consoles = StartConsoles(shared, args, provision ? 1500 : 0);
      if (drive) {
        // Both drives plugged in at once: both updaters reach INPUT together.
        for (auto& c : consoles) ASSERT_TRUE(c->WaitForOutput("api_config.php", 20)) << c->Output();
        for (auto& rig : rigs) rig->WriteSector(1, {'B', 'R', 'M', 'S', 'C', 0});
      }
      int status[2];
      for (int i = 0; i < 2; ++i) status[i] = consoles[i]->Wait(120);
      for (auto& d : detectors) d.reset();  // the serial simulator writes what it holds as it ends

      int updated = 0;
      for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("updater " + numbers[i]);
        const std::string out = consoles[i]->Output();
        if (status[i] != 0) {
          EXPECT_TRUE(provision) << out;
          EXPECT_EQ(status[i], 5) << out;
          EXPECT_EQ(out.find("Updating OK"), std::string::npos) << out;
          continue;
        }
        ++updated;
        EXPECT_NE(out.find("Updater: Updating OK"), std::string::npos) << out;
        // The number the detector carries, and the one its files were made for.
        std::vector<uint8_t> serialFile, voice, expectedVoice;
        if (drive) {
          if (provision) serialFile = rigs[i]->LoadedFile(1);
          voice = rigs[i]->LoadedFile(provision ? 2 : 1);
          expectedVoice = transfersim::FetchUpdateFile(url, "T" + numbers[i], "vce");
        } else {
          const auto loads = transfersim::StoredLoads(stores[i]);
          ASSERT_EQ(loads.size(), provision ? 4u : 3u);
          if (provision) serialFile = loads[0].data;
          voice = loads[provision ? 1 : 0].data;
          expectedVoice = transfersim::FetchUpdateFile(url, "Q" + numbers[i], "voi");
        }
        if (provision) {
          const size_t at = drive ? 1024 : 0;
          ASSERT_GE(serialFile.size(), at + 7);
          EXPECT_EQ(std::string(serialFile.begin() + at, serialFile.begin() + at + 7), "00" + numbers[i]);
        }
        // A drive's copy differs in its header mark; the serial link carries the data alone.
        const size_t skip = drive ? 1024 : 0;
        ASSERT_GT(expectedVoice.size(), 1024u);
        ASSERT_GE(voice.size() + 1024 - skip, expectedVoice.size());
        EXPECT_TRUE(std::equal(expectedVoice.begin() + 1024, expectedVoice.end(), voice.begin() + skip))
            << "the update files were made for this detector's number";
      }
      if (!provision) {
        EXPECT_EQ(updated, 2);
      }
      EXPECT_GE(updated, 1) << "at least one of the two got through";
      EXPECT_FALSE(std::filesystem::exists(shared + "/SN_update.sn"));
      std::filesystem::remove_all(shared);
    }
  }
}

}  // namespace
