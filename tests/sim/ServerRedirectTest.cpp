// Redirects between the updater and the update server simulator: a second
// simulator on loopback that answers every request with 302 to the same target
// on the first. Followed http->http, http->https and https->https, refused
// https->http, bounded in number; the final host's certificate is checked
// (--ca-file included) before it hears anything; the support log names every
// hop without the access code or key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/BuildSettings.h"
#include "core/DeviceState.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "tests/support/ServerDownload.h"
#include "tests/support/ServerSim.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

enum class Ask { Files, ReleaseDate };
enum class Front { Http, Https };                        // the redirecting server's side that is asked
enum class Final { Http, Https, HttpsOtherHost, Self };  // where it points (Self: back to itself)
enum class Ca { Right, Other };                          // --ca-file: the CA of the servers, or another
enum class Expect { Whole, Refused };

struct RedirectRow {
  const char* name;
  Ask ask;
  Front front;
  Final final;
  Ca ca;
  Expect expect;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name on a
// failure; without it the parameter would show as raw bytes.
void PrintTo(const RedirectRow& row, std::ostream* os) { *os << row.name; }

const std::vector<RedirectRow>& Rows() {
  static const std::vector<RedirectRow> rows{
      {"files_http_to_http", Ask::Files, Front::Http, Final::Http, Ca::Right, Expect::Whole},
      {"files_http_to_https", Ask::Files, Front::Http, Final::Https, Ca::Right, Expect::Whole},
      {"files_https_to_https", Ask::Files, Front::Https, Final::Https, Ca::Right, Expect::Whole},
      {"files_https_to_http_refused", Ask::Files, Front::Https, Final::Http, Ca::Right, Expect::Refused},
      {"files_loop_bounded", Ask::Files, Front::Http, Final::Self, Ca::Right, Expect::Refused},
      {"files_final_host_not_of_the_ca", Ask::Files, Front::Http, Final::Https, Ca::Other, Expect::Refused},
      {"config_https_to_https", Ask::ReleaseDate, Front::Https, Final::Https, Ca::Right, Expect::Whole},
      {"config_https_to_http_refused", Ask::ReleaseDate, Front::Https, Final::Http, Ca::Right, Expect::Refused},
      {"config_final_host_name_wrong", Ask::ReleaseDate, Front::Https, Final::HttpsOtherHost, Ca::Right,
       Expect::Refused},
  };
  return rows;
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class Redirects : public ::testing::TestWithParam<RedirectRow> {
 protected:
  // The device state outlives a test, so it is reset on both sides of a row and no row starts from
  // the flags of the one before. A failed assertion here skips the test body, but TearDown still
  // runs.
  void SetUp() override {
    ResetDeviceStateForTest();
    scratch = MakeScratchDir("redirects");
    ASSERT_TRUE(MakeTestCertificates(scratch, &certs)) << "openssl failed";
  }
  // The support log and both servers' logs lie in the scratch directory, so they are closed and
  // stopped before it is removed. The body closes the support log itself; the call here covers a
  // body that a failed assertion left early.
  void TearDown() override {
    platform::log::CloseSupportLog();
    front.Stop();
    sim.Stop();
    std::filesystem::remove_all(scratch);
    ResetDeviceStateForTest();
  }
  // Both servers get the same access code and key; otherHost picks the second certificate pair,
  // and extra goes after the common arguments. The test reads httpBase and httpsBase only after
  // this call.
  void Start(UpdateServerSimProcess& server, const std::string& log, bool otherHost,
             const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--ucode",    settings::ServerAccessCode,
                                  "--key",      settings::ConfigKey,
                                  "--log",      log,
                                  "--cert",     otherHost ? certs.otherHostCertFile : certs.certFile,
                                  "--cert-key", otherHost ? certs.otherHostKeyFile : certs.keyFile};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(server.Start(KORVEX_UPDATE_SERVER_SIM, args, &error)) << error;
  }

  std::string scratch;
  TestCertificates certs;
  UpdateServerSimProcess sim, front;
};

TEST_P(Redirects, AreFollowedOrRefusedAsTheRowSays) {
  const RedirectRow& row = GetParam();
  const std::string simLog = scratch + "/sim.log", frontLog = scratch + "/front.log",
                    support = scratch + "/support.log";
  // The final server starts first because the front needs its address as the redirect target. A
  // Self row passes the word "self" instead, so there the final server runs but must hear nothing.
  Start(sim, simLog, row.final == Final::HttpsOtherHost, {});
  const std::string target = row.final == Final::Self   ? "self"
                             : row.final == Final::Http ? sim.httpBase
                                                        : sim.httpsBase;
  Start(front, frontLog, false, {"--redirect-to", target});
  // The base that the support log should name for each hop. "self" is no address, and the Self row
  // asks the front over HTTP, so its hops lead to the front's HTTP base.
  const std::string to = row.final == Final::Self ? front.httpBase : target;
  const std::string base = row.front == Front::Http ? front.httpBase : front.httpsBase;
  const std::string caFile = row.ca == Ca::Right ? certs.caFile : certs.otherCaFile;
  std::string error;
  ASSERT_TRUE(platform::log::OpenSupportLog(support, &error)) << error;

  const bool whole = row.expect == Expect::Whole;
  if (row.ask == Ask::Files) {
    DownloadRun run = RunDownload(base, "KorvexSolT", "12345", {}, caFile);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.state, whole ? 2 : 0);
    EXPECT_EQ(run.boxes, whole ? std::vector<std::string>{} : std::vector<std::string>{"Web server error"});
    for (int kind = 0; kind < UpdateFileKindCount; ++kind)
      EXPECT_EQ(UpdateFileLoadable[kind].load(), whole ? 1 : 0) << "kind " << kind;
  } else {
    // The release date fails silently: a refused redirect leaves the field empty and, unlike a
    // file download, raises no box.
    ShownDate shown = FetchReleaseDate(base, caFile);
    EXPECT_EQ(shown.field, whole ? "2026-11-30" : "");
    EXPECT_TRUE(shown.boxes.empty());
  }
  platform::log::CloseSupportLog();

  // Every request of a followed row went through the front, which served none itself;
  // a refused row reached the final server not at all.
  const std::vector<std::string> heard = ReadLines(simLog), redirected = ReadLines(frontLog);
  // A followed download asks for four files, a refused one ends after its first request, and the
  // release date takes one request either way. So files_http_to_https expects 4 lines at the front
  // and 4 at the final server, files_https_to_http_refused 1 and 0.
  const size_t asked = row.ask == Ask::Files ? (whole ? 4u : 1u) : 1u;
  EXPECT_EQ(CountStarting(heard, row.ask == Ask::Files ? "update ucode=ok" : "config key=ok"), whole ? asked : 0u);
  if (row.final == Final::Self) {
    // The first request and each redirect followed; the one past the bound is not asked.
    EXPECT_EQ(redirected.size(), static_cast<size_t>(platform::http::kMaxRedirects) + 1);
  } else {
    EXPECT_EQ(redirected.size(), asked);
  }
  for (const std::string& line : redirected) EXPECT_EQ(line.rfind("redirect method=GET ", 0), 0u) << line;

  // The support log names each redirect it followed, where to, and no secret.
  const std::vector<std::string> logged = ReadLines(support);
  size_t named = 0;
  for (const std::string& line : logged) {
    EXPECT_EQ(line.find(settings::ServerAccessCode), std::string::npos) << line;
    EXPECT_EQ(line.find(settings::ConfigKey), std::string::npos) << line;
    // The request's path and query are expected to travel with the redirect, so one match checks
    // the target, the path and the masking of the secret together.
    if (line.find("status 302, redirected to " + to +
                  (row.ask == Ask::Files ? "/api/get.php?ucode=***" : "/.admin/api_config.php?key=***")) !=
        std::string::npos)
      ++named;
  }
  // A redirect counts as followed even if the certificate check then fails at the next host:
  // files_final_host_not_of_the_ca expects 1 named redirect and 0 requests heard. A redirect from
  // HTTPS to HTTP is refused before that step and expects 0.
  if (row.final == Final::Self) EXPECT_EQ(named, static_cast<size_t>(platform::http::kMaxRedirects));
  else if (row.final != Final::Http || row.front == Front::Http) EXPECT_EQ(named, asked);
  else EXPECT_EQ(named, 0u) << "a refused redirect is not one that was followed";
  if (!whole) {
    const bool why = std::any_of(logged.begin(), logged.end(), [&](const std::string& l) {
      // The reason depends on the row: the bound for Self, the step down from HTTPS for a final
      // HTTP server (among the refused rows it comes only with an HTTPS front), and the
      // certificate for the rest.
      return l.find(row.final == Final::Self   ? "redirects"
                    : row.final == Final::Http ? "from https to http"
                                               : "certificate") != std::string::npos;
    });
    EXPECT_TRUE(why) << "the support log does not say why the request ended";
  }
}

INSTANTIATE_TEST_SUITE_P(Server, Redirects, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<RedirectRow>& info) {
                           // The row's name ends the test's name, so it must be unique and hold
                           // only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
