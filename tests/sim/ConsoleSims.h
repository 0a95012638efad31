// The simulators of a console run, for the console tests' fixtures: the update
// server with the access code in a scratch folder, and a Korvex Quill on the
// detector simulator with small memory units.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/BuildSettings.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/TestSupport.h"

namespace consolesim {

class ConsoleSims : public testing::Test {
 protected:
  explicit ConsoleSims(std::string prefix) : m_prefix(std::move(prefix)) {}
  void SetUp() override {
    dir = testsupport::MakeScratchDir(m_prefix);
    std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The update server simulator with `key`, files of `sizes` ("voice=6000", ...)
  // and `faults`; its base URL.
  std::string StartServer(const std::string& key, const std::vector<std::string>& sizes,
                          const std::vector<std::string>& faults = {}) {
    std::vector<std::string> args = {TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", key};
    for (const auto& s : sizes) args.insert(args.end(), {"--size", s});
    for (const auto& f : faults) args.insert(args.end(), {"--fault", f});
    server = std::make_unique<driverig::Child>(args);
    const std::string line = server->FirstLine();
    return line.substr(0, line.find(' '));
  }
  // A Korvex Quill on the detector simulator with `args`; its port.
  std::string StartDetector(const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        TRANSFER_DETECTOR_SIM, "--model", "Korvex Quill", "--unit-size", "2048", "--image-unit-size", "1024",
        "--image-unit-count",  "8"};
    all.insert(all.end(), args.begin(), args.end());
    detector = std::make_unique<driverig::Child>(all);
    return detector->FirstLine();
  }

  std::string dir;
  std::unique_ptr<driverig::Child> server, detector;

 private:
  std::string m_prefix;
};

}  // namespace consolesim
