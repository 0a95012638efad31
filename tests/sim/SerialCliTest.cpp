// The console front end with --port on the simulator's terminal: the detector
// is found, identified and reported, or asked for its serial number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerialTestSupport.h"
#include "tests/sim/DriveRig.h"

namespace serialtest {
namespace {

// Runs the front end to its end (stopped after a generous deadline); returns
// everything it wrote to stdout and stderr.
std::string RunCli(const std::vector<std::string>& args) {
  std::vector<std::string> all = {KORVEX_UPDATER_CLI};
  all.insert(all.end(), args.begin(), args.end());
  driverig::Child cli(all);
  cli.Wait(60);
  return cli.Output();
}

// Local addresses that refuse at once: the run never reaches the maker's servers.
std::vector<std::string> CliArgs(const std::string& port) {
  return {
      "--port", port, "--verbose", "--update-server", "http://127.0.0.1:9", "--config-server", "https://127.0.0.1:9",
      "--wait", "30"};
}

TEST(SerialCli, ReportsTheConnectedDetectorAndItsModel) {
  SimProcess sim({"--model", "Korvex Arc", "--serial", "12345"});
  const std::string out = RunCli(CliArgs(sim.Path()));
  EXPECT_NE(out.find("Detector is connected."), std::string::npos) << out;
  EXPECT_NE(out.find("detector identified: model KorvexArc"), std::string::npos) << out;
  EXPECT_NE(out.find("detector serial number 12345"), std::string::npos) << out;
  EXPECT_EQ(out.find("Please input serial number"), std::string::npos) << out;
}

TEST(SerialCli, AsksForTheSerialNumberAfterFivePolls) {
  SimProcess sim({"--model", "Korvex Quill", "--serial", "none"});
  const std::string out = RunCli(CliArgs(sim.Path()));
  const size_t connected = out.find("Detector is connected.");
  const size_t prompt = out.find("Please input serial number");
  ASSERT_NE(connected, std::string::npos) << out;
  ASSERT_NE(prompt, std::string::npos) << out;
  EXPECT_LT(connected, prompt);
  EXPECT_NE(out.find("model KorvexQuill"), std::string::npos) << out;
}

}  // namespace
}  // namespace serialtest
