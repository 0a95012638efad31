// The whole serial update through the console front end, as shipped (real
// timing, so a few seconds): korvex-updater-cli with --port on the detector
// simulator and --update-server on the update server simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/BuildSettings.h"
#include "tests/sim/DriveRig.h"
#include "tests/sim/TransferSupport.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(TransferCli, UpdatesAKorvexQuillOverTheSerialLink) {
  const std::string dir = testsupport::MakeScratchDir("transfer-cli");
  const std::string store = dir + "/store";
  std::filesystem::create_directory(store);
  // The temporary stream closes at the end of this statement, so the access code is on disk before
  // the server is started with the file.
  std::ofstream(dir + "/ucode") << settings::ServerAccessCode;

  driverig::Child server({TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0", "--size",
                          "voice=6000", "--size", "database=2500", "--size", "firmware=3000"});
  std::string url = server.FirstLine();
  // The URL is the first word of the server's first line; a line without a space is kept whole.
  url = url.substr(0, url.find(' '));
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << server.Output();
  // Held by pointer so that the simulator can be ended before the stored loads are read, not at
  // the end of the scope.
  auto detector = std::make_unique<driverig::Child>(
      std::vector<std::string>{TRANSFER_DETECTOR_SIM, "--model", "Korvex Quill", "--store", store, "--unit-size",
                               "2048", "--image-unit-size", "1024", "--image-unit-count", "8"});
  const std::string pty = detector->FirstLine();
  ASSERT_FALSE(pty.empty());

  driverig::Child cli({TRANSFER_UPDATER_CLI, "--port", pty, "--update-server", url, "--config-server",
                       "https://127.0.0.1:9", "--wait", "20"});
  ASSERT_EQ(cli.Wait(90), 0) << cli.Output();
  EXPECT_NE(cli.Output().find("Updating OK"), std::string::npos) << cli.Output();
  detector.reset();  // SIGTERM: the simulator writes what it holds and ends

  const auto loads = transfersim::StoredLoads(store);
  ASSERT_EQ(loads.size(), 3u);
  // The loads in the order they must arrive, each with the kind that fetches its file again for
  // comparison.
  const struct {
    const char* kind;
    char command;
  } expected[] = {{"voi", 's'}, {"1", 's'}, {"efm", 'd'}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(loads[i].name);
    const auto file = transfersim::FetchUpdateFile(url, "Q12345", expected[i].kind);
    ASSERT_GT(file.size(), 1024u);
    const uint32_t length = transfersim::HeaderDataLength(file);
    EXPECT_EQ(loads[i].command, expected[i].command);
    EXPECT_EQ(loads[i].offset, transfersim::HeaderDataOffset(file));
    // An 's' load is rounded up to whole units of 2048: a length of 6000 gives 8047 / 2048 = 3
    // units, 6144 bytes. The 'd' load fills the whole image area, 8 units of 1024, whatever its
    // length. Payload pads the rest with 0xFF.
    const uint32_t total = expected[i].command == 'd' ? 8192 : (length + 2047) / 2048 * 2048;
    EXPECT_EQ(loads[i].data, transfersim::Payload(file, total));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
