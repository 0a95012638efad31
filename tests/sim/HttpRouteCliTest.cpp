// The roads a whole update takes to the servers, through the console front end
// as shipped: servers that have moved (every request redirected to the update
// server simulator), and a web proxy named with --proxy, which then carries
// every request, whatever the proxy variables of the environment say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/BuildSettings.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/ServerProxy.h"
#include "tests/support/ServerSim.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

enum class Road { Redirected, NamedProxy };

struct RoadRow {
  const char* name;
  Road road;
};

void PrintTo(const RoadRow& row, std::ostream* os) { *os << row.name; }

class HttpRoads : public ::testing::TestWithParam<RoadRow> {
 protected:
  void SetUp() override {
    dir = MakeScratchDir("http-roads");
    ASSERT_TRUE(MakeTestCertificates(dir, &certs)) << "openssl failed";
  }
  void TearDown() override {
    proxy.Stop();
    front.Stop();
    sim.Stop();
    std::filesystem::remove_all(dir);
  }
  void Start(UpdateServerSimProcess& server, const std::string& log, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--ucode",    settings::ServerAccessCode,
                                  "--key",      settings::ConfigKey,
                                  "--log",      log,
                                  "--cert",     certs.certFile,
                                  "--cert-key", certs.keyFile,
                                  "--size",     "voice=6000"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(server.Start(KORVEX_UPDATE_SERVER_SIM, args, &error)) << error;
  }

  std::string dir;
  TestCertificates certs;
  UpdateServerSimProcess sim, front;
  LoopbackProxy proxy;
};

TEST_P(HttpRoads, AWholeUpdateGoesThrough) {
  const RoadRow& row = GetParam();
  const std::string simLog = dir + "/sim.log", frontLog = dir + "/front.log";
  Start(sim, simLog, {});
  std::vector<std::string> road;
  std::string updateBase = sim.httpBase, configBase = sim.httpsBase;
  if (row.road == Road::Redirected) {
    // The file requests go to a server that redirects each to the update
    // server; the configuration request's redirects are ServerRedirectTest's.
    Start(front, frontLog, {"--redirect-to", sim.httpBase});
    updateBase = front.httpBase;
  } else {
    std::string error;
    ASSERT_TRUE(proxy.Start(false, &error)) << error;
    road = {"--proxy", proxy.Url()};
  }
  // Proxy variables that lead nowhere: with --proxy they must not matter, and
  // without it the direct road must not be one of theirs.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  ProxyEnvironment environment(row.road == Road::NamedProxy ? nowhere : "",
                               row.road == Road::NamedProxy ? nowhere : "");

  driverig::Child detector({TRANSFER_DETECTOR_SIM, "--model", "KorvexSolT", "--serial", "12345"});
  const std::string pty = detector.FirstLine();
  ASSERT_FALSE(pty.empty());
  std::vector<std::string> argv{TRANSFER_UPDATER_CLI, "--port",          pty,        "--update-server",
                                updateBase,           "--config-server", configBase, "--ca-file",
                                certs.caFile,         "--wait",          "20"};
  argv.insert(argv.end(), road.begin(), road.end());
  driverig::Child cli(argv);
  ASSERT_EQ(cli.Wait(90), 0) << cli.Output();
  EXPECT_NE(cli.Output().find("Updating OK"), std::string::npos) << cli.Output();
  EXPECT_NE(cli.Output().find("Database release date : 2026-11-30"), std::string::npos) << cli.Output();

  const std::vector<std::string> heard = ReadLines(simLog);
  const auto updates = std::count_if(heard.begin(), heard.end(),
                                     [](const std::string& l) { return l.rfind("update ucode=ok", 0) == 0; });
  EXPECT_EQ(updates, 4);
  if (row.road == Road::Redirected) {
    const std::vector<std::string> redirected = ReadLines(frontLog);
    EXPECT_EQ(redirected.size(), 4u) << "every file request went to the front first";
  } else {
    // Plain HTTP through a proxy is a GET of the absolute URL; HTTPS is a tunnel.
    const std::vector<std::string> seen = proxy.Requests();
    const std::string updateHost = sim.httpBase.substr(7), configHost = sim.httpsBase.substr(8);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [&](const std::string& l) {
                              return l.rfind("GET http://" + updateHost + "/api/get.php?", 0) == 0;
                            }),
              4);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "CONNECT " + configHost + " HTTP/1.1"), 1);
    EXPECT_EQ(seen.size(), 5u) << "nothing else went through the proxy";
    EXPECT_EQ(heard.size(), 5u) << "and the server heard nothing that did not";
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, HttpRoads,
                         ::testing::Values(RoadRow{"redirected", Road::Redirected},
                                           RoadRow{"named_proxy", Road::NamedProxy}),
                         [](const ::testing::TestParamInfo<RoadRow>& info) { return std::string(info.param.name); });

}  // namespace
