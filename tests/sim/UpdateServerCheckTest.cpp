// The bench's check of the update server, against the update server simulator
// over HTTP and HTTPS, a loopback proxy, a port nobody serves and one that
// takes connections and never answers: empty when the server answers, else one
// line saying why it cannot be reached; one request to the root, carrying
// nothing of a detector, and always ended within its bound.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/bench/UpdateServerCheck.h"
#include "core/BuildSettings.h"
#include "core/UpdaterConfig.h"
#include "tests/support/ServerProxy.h"
#include "tests/support/ServerSim.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// A loopback port that takes connections (the kernel completes them) and never
// says a word.
class SilentServer {
 public:
  SilentServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::listen(m_fd, 16) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~SilentServer() { ::close(m_fd); }
  std::string url;

 private:
  int m_fd = -1;
};

class UpdateServerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeScratchDir("server-check");
    log = dir + "/requests.log";
    ASSERT_TRUE(MakeTestCertificates(dir, &certs)) << "openssl failed";
    std::string error;
    ASSERT_TRUE(sim.Start(KORVEX_UPDATE_SERVER_SIM,
                          {"--ucode", settings::ServerAccessCode, "--key", settings::ConfigKey, "--log", log, "--cert",
                           certs.certFile, "--cert-key", certs.keyFile},
                          &error))
        << error;
    ASSERT_TRUE(proxy.Start(false, &error)) << error;
    ASSERT_FALSE(silent.url.empty());
  }
  void TearDown() override {
    proxy.Stop();
    sim.Stop();
    std::filesystem::remove_all(dir);
  }
  std::string dir, log;
  TestCertificates certs;
  UpdateServerSimProcess sim;
  LoopbackProxy proxy;
  SilentServer silent;
};

TEST_F(UpdateServerCheck, SaysWhetherTheServerAnswersTheWayARunAsksIt) {
  const std::string nobody = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const struct {
    const char* name;
    std::string server, caFile, proxy;
    std::string why;  // empty: it answers; else a part of the reason given
    size_t requests;  // that reached the simulator
  } cases[] = {
      {"answering over http", sim.httpBase, "", "", "", 1},
      {"answering over https, its CA given", sim.httpsBase, certs.caFile, "", "", 1},
      {"answering through the proxy", sim.httpBase, "", proxy.Url(), "", 1},
      {"nothing listening", nobody, "", "", "Couldn't connect to server", 0},
      {"a CA that does not vouch for it", sim.httpsBase, certs.otherCaFile, "", "certificate", 0},
      {"a proxy that cannot reach it", nobody, "", proxy.Url(),
       "a proxy or gateway on the way answered 502 (it could not reach the server)", 0},
      // The proxy is named: it is the one out of reach, not the server.
      {"a proxy nobody serves", sim.httpBase, "", nobody, "Couldn't connect to server", 0},
      {"accepting and never answering", silent.url, "", "", "timed out", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = ReadLines(log).size();
    UpdaterConfig config;
    config.updateServerUrl = c.server;
    config.caFile = c.caFile;
    config.proxyUrl = c.proxy;
    const std::string problem = UpdateServerProblem(config);
    if (c.why.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      const std::string opening = "the update server " + c.server + " cannot be reached" +
                                  (c.proxy.empty() ? "" : " through the proxy " + c.proxy) + ": ";
      EXPECT_EQ(problem.rfind(opening, 0), 0u) << problem;
      EXPECT_NE(problem.find(c.why, opening.size()), std::string::npos) << problem;
    }
    const std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(lines.size() - before, c.requests);
    for (size_t i = before; i < lines.size(); ++i) {
      EXPECT_EQ(LogField(lines[i], "method"), "GET");
      EXPECT_EQ(LogField(lines[i], "target"), "/");
    }
  }
  // The proxy carried the requests it was named for, and only those.
  const std::vector<std::string> carried = proxy.Requests();
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0], "GET " + sim.httpBase + "/ HTTP/1.1");
  EXPECT_EQ(carried[1], "GET " + nobody + "/ HTTP/1.1");
}

// Cut short, it says so instead of blaming the server.
TEST_F(UpdateServerCheck, ACheckCutShortSaysSo) {
  UpdaterConfig config;
  config.updateServerUrl = silent.url;
  EXPECT_EQ(UpdateServerProblem(config, [] { return true; }),
            "the check of the update server " + silent.url + " was stopped");
}

}  // namespace
