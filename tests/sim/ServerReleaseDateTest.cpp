// The release date at start-up against the configuration endpoint of the
// simulator over HTTPS on loopback, with a test CA made in the set-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/BuildSettings.h"
#include "core/DeviceState.h"
#include "tests/support/ServerDownload.h"
#include "tests/support/ServerSim.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

class ReleaseDateAgainstSim : public ::testing::Test {
 protected:
  // The certificates are made once and shared by the tests through the static members; the request
  // log lies in the same directory, so SetUp removes it to give each test a fresh one.
  static void SetUpTestSuite() {
    certDir = MakeScratchDir("certs");
    ASSERT_TRUE(MakeTestCertificates(certDir, &certs)) << "openssl failed";
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(certDir); }
  void SetUp() override {
    ResetDeviceStateForTest();
    logPath = certDir + "/requests.log";
    std::filesystem::remove(logPath);
  }
  void TearDown() override { sim.Stop(); }

  void StartSim(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--ucode",    settings::ServerAccessCode,
                                  "--key",      settings::ConfigKey,
                                  "--log",      logPath,
                                  "--cert",     certs.certFile,
                                  "--cert-key", certs.keyFile};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(sim.Start(KORVEX_UPDATE_SERVER_SIM, args, &error)) << error;
  }

  // Each fetch also checks that the stored date and the displayed field agree, so the tests need
  // to compare only the field.
  ShownDate Fetch(const std::string& base, const std::string& caFile) {
    ShownDate shown = FetchReleaseDate(base, caFile);
    EXPECT_EQ(shown.member, shown.field);
    return shown;
  }

  static std::string certDir;
  static TestCertificates certs;
  std::string logPath;
  UpdateServerSimProcess sim;
};
std::string ReleaseDateAgainstSim::certDir;
TestCertificates ReleaseDateAgainstSim::certs;

// The reply goes to the simulator as hex because a command-line argument cannot carry a NUL byte.
// The loop variable is unsigned so that a byte of 0x80 or more cannot give a negative index.
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// 26 bytes of preamble, then the date, then whatever follows.
std::string Reply(size_t length) {
  // The full text is 26 + 10 + 200 = 236 characters, so a length up to 236 gives a reply of
  // exactly that size.
  std::string text = std::string("KORVEX-CONFIG v1 release: ") + "2026-11-30" + std::string(200, 'x');
  return text.substr(0, length);
}

TEST_F(ReleaseDateAgainstSim, TheFieldShowsTheCharactersAtOffsets26To35) {
  std::string withNul = Reply(40);
  withNul[30] = '\0';
  struct Case {
    const char* what;
    std::string reply;
    std::string date;
  };
  // The date ends at the end of the reply or at a NUL, whichever comes first. Reply(30) holds only
  // offsets 26 to 29, "2026"; the NUL at 30 replaces the first hyphen and gives the same result,
  // although the reply goes on.
  const std::vector<Case> cases{
      {"20 bytes", Reply(20), ""},
      {"26 bytes", Reply(26), ""},
      {"30 bytes", Reply(30), "2026"},
      {"36 bytes", Reply(36), "2026-11-30"},
      {"150 bytes", Reply(150), "2026-11-30"},
      {"NUL at 30", withNul, "2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartSim({"--config-reply-hex", Hex(c.reply)});
    ShownDate shown = Fetch(sim.httpsBase, certs.caFile);
    sim.Stop();
    EXPECT_EQ(shown.field, c.date);
    EXPECT_TRUE(shown.visible);
    EXPECT_TRUE(shown.boxes.empty());
    // The log is not removed between cases, so the last line is the one that belongs to the
    // request just made.
    std::vector<std::string> lines = ReadLines(logPath);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(LogField(lines.back(), "target"), "/.admin/api_config.php?key=***");
    EXPECT_EQ(LogField(lines.back(), "key"), "ok");
  }
}

TEST_F(ReleaseDateAgainstSim, FailuresLeaveTheFieldEmptyWithoutAMessage) {
  StartSim({"--config-reply-hex", Hex(Reply(40))});
  // The same server with the right CA shows the date, so each failure below is its own.
  ASSERT_EQ(Fetch(sim.httpsBase, certs.caFile).field, "2026-11-30");
  sim.Stop();

  // The 404 answer is still set up with a body that holds a valid date, so an empty field shows
  // that the status decides and not the content. The table below is built after this start because
  // it copies the server's address.
  StartSim({"--config-reply-hex", Hex(Reply(40)), "--config-status", "404"});
  struct Case {
    const char* what;
    std::string base;
    std::string caFile;
  };
  const std::vector<Case> cases{
      {"status 404", sim.httpsBase, certs.caFile},
      {"unreachable server", "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()), certs.caFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(logPath);
    ShownDate shown = Fetch(c.base, c.caFile);
    EXPECT_EQ(shown.field, "");
    EXPECT_TRUE(shown.visible);
    EXPECT_TRUE(shown.boxes.empty());
  }
}

}  // namespace
