// The release date at start-up against the configuration endpoint of the
// simulator over HTTPS on loopback, with a test CA made in the set-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/BuildSettings.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/console/ConsoleWindow.h"
#include "tests/support/TestSupport.h"
#include "tests/support/server_sim.h"

using namespace testsupport;

namespace {

// Fetches the release date through a real dialog from a simulator process over HTTPS and compares
// what the window ends up showing. The certificates are made once and shared by the tests, while
// the simulator is started by each test with the reply it needs. Fetch then builds a new window
// and dialog for one request and returns copies of the field, its visibility and the message
// boxes, so the results outlive both. StartSim has to come before sim.httpsBase is read for a
// case.
class BoxRecorder : public ui::ConsoleWindow::Observer {
 public:
  void OnMessageBox(const std::string& text, ui::MessageIcon) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

class ReleaseDateAgainstSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certDir = MakeScratchDir("certs");
    ASSERT_TRUE(MakeTestCertificates(certDir, &certs)) << "openssl failed";
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(certDir); }
  // The log lies in the directory shared by the suite, so it is removed here to keep one test's
  // requests out of the next one's checks.
  void SetUp() override {
    ResetDeviceStateForTest();
    logPath = certDir + "/requests.log";
    std::filesystem::remove(logPath);
  }
  // Also runs when an ASSERT has left the test body early, and after a body that has already
  // stopped the simulator itself.
  void TearDown() override { sim.Stop(); }

  void StartSim(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--ucode", settings::ServerAccessCode, "--key", settings::ConfigKey, "--log",
                                  logPath, "--cert", certs.certFile, "--cert-key", certs.keyFile};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(sim.Start(KORVEX_UPDATE_SERVER_SIM, args, &error)) << error;
  }

  struct Shown {
    std::string field;
    bool visible = false;
    std::vector<std::string> boxes;
  };
  Shown Fetch(const std::string& base, const std::string& caFile) {
    ui::ConsoleWindow window;
    BoxRecorder boxes;
    window.AddObserver(&boxes);
    UpdaterConfig config;
    config.configServerUrl = base;
    config.caFile = caFile;
    Shown shown;
    {
      CserialDlg dlg(window, config);
      window.Attach(dlg);
      // Hidden first, so that a visible field afterwards is the fetch's doing and not the initial
      // state.
      window.ShowControl(IDC_RELEASE_DATE, false);
      dlg.FetchDatabaseReleaseDate();
      shown.field = window.ControlState(IDC_RELEASE_DATE).text;
      shown.visible = window.ControlState(IDC_RELEASE_DATE).visible;
      EXPECT_EQ(dlg.m_strReleaseDate, shown.field);
      window.BeginClosing();
      dlg.Shutdown();
    }
    // boxes is declared after window and so is destroyed before it; the window must not keep a
    // pointer to it.
    window.RemoveObserver(&boxes);
    shown.boxes = boxes.texts;
    return shown;
  }

  static std::string certDir;
  static TestCertificates certs;
  std::string logPath;
  UpdateServerSimProcess sim;
};
std::string ReleaseDateAgainstSim::certDir;
TestCertificates ReleaseDateAgainstSim::certs;

// Two lower-case digits per byte, 'K' (0x4B) giving "4b". A NUL becomes "00", which a command-line
// argument can carry while the raw byte would end it. The unsigned loop variable keeps the index
// within 0 to 15 for bytes above 127.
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
  std::string text = std::string("KORVEX-CONFIG v1 release: ") + "2026-11-30" + std::string(200, 'x');
  // The full text is 26 + 10 + 200 = 236 characters. A length of 30 leaves four characters of the
  // date, "2026", and 36 ends exactly with its last digit.
  return text.substr(0, length);
}

TEST_F(ReleaseDateAgainstSim, TheFieldShowsTheCharactersAtOffsets26To35) {
  std::string withNul = Reply(40);
  // Offset 30 is the first dash of the date (26 + 4), so the text shown must end after "2026"
  // although the reply goes on.
  withNul[30] = '\0';
  struct Case {
    const char* what;
    std::string reply;
    std::string date;
  };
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
    // The reply is fixed on the simulator's command line, so each case needs a process of its own.
    StartSim({"--config-reply-hex", Hex(c.reply)});
    Shown shown = Fetch(sim.httpsBase, certs.caFile);
    sim.Stop();
    EXPECT_EQ(shown.field, c.date);
    EXPECT_TRUE(shown.visible);
    EXPECT_TRUE(shown.boxes.empty());
    // The log is not removed between these cases, so the last line is the one to check.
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

  // The body still holds a valid date; only the status can keep it out of the field.
  StartSim({"--config-reply-hex", Hex(Reply(40)), "--config-status", "404"});
  struct Case {
    const char* what;
    std::string base;
    std::string caFile;
  };
  const std::vector<Case> cases{
      {"status 404", sim.httpsBase, certs.caFile},
      {"unreachable server", "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()), certs.caFile},
      {"certificate not vouched for", sim.httpsBase, certs.otherCaFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the requests of the case before, or the check for an empty log below would count them.
    std::filesystem::remove(logPath);
    Shown shown = Fetch(c.base, c.caFile);
    EXPECT_EQ(shown.field, "");
    EXPECT_TRUE(shown.visible);
    EXPECT_TRUE(shown.boxes.empty());
    // This simulator answers 404 here too, so an empty field would not prove that the certificate
    // was refused. The empty log does: no request got as far as the server.
    if (std::string(c.what) == "certificate not vouched for") {
      EXPECT_TRUE(ReadLines(logPath).empty());
    }
  }
}

}  // namespace
