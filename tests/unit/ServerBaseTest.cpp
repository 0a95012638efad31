// The server bases the command line takes, and the redacted form of every URL
// built on them: the access code and the key never reach the log.
#include <gtest/gtest.h>

#include "app/start/Options.h"
#include "core/BuildSettings.h"
#include "format/ModelTable.h"
#include "format/UpdateUrls.h"
#include "tests/unit/UrlOptionTable.h"

namespace {

TEST(ServerBase, OnlyABaseUrlIsTaken) {
  const std::vector<urloption::Row> rows = {
      {"http://mirror.lan", "http://mirror.lan"},
      {"https://mirror.lan:8443", "https://mirror.lan:8443"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://[::1]:99/korvex/mirror/", "http://[::1]:99/korvex/mirror"},
      {"http://mirror.lan/a%20b", "http://mirror.lan/a%20b"},
      {"http://host/?mirror=1", nullptr},
      {"http://host?mirror=1", nullptr},
      {"http://host/#top", nullptr},
      {"http://user:pass@host", nullptr},
      {"http://host:0", nullptr},
      {"http://host:65536", nullptr},
      {"http://host:80x", nullptr},
      {"http://", nullptr},
      {"http://:80", nullptr},
      {"http://ho st", nullptr},
      {"http://host/a b", nullptr},
      {"http://host/%zz", nullptr},
      {"http://[::1", nullptr},
      {"ftp://host", nullptr},
      {"host", nullptr},
  };
  for (const std::string option : {"--update-server", "--config-server"}) {
    urloption::ExpectTable(
        option, rows, {true},
        [&](const UpdaterConfig& c) { return option == "--update-server" ? c.updateServerUrl : c.configServerUrl; },
        [](const std::string& given, const std::string& error) {
          if (given.size() > 8) {  // a word such as "host" may stand in the text anyway
            EXPECT_EQ(error.find(given), std::string::npos) << "the URL is not repeated: " << error;
          }
        });
  }
}

TEST(ServerBase, ABaseWhoseRequestsWouldPassTheLimitIsRefused) {
  std::string error;
  const std::string longBase = "http://" + std::string(kMaxUrlLength, 'a');
  EXPECT_FALSE(ParseOptions({"--update-server", longBase}, true, error));
  EXPECT_FALSE(ParseOptions({"--config-server", longBase}, true, error));
  EXPECT_TRUE(ParseOptions({"--update-server", "http://" + std::string(150, 'a')}, true, error)) << error;
}

// Whatever a base holds, the logged form of its requests shows neither secret.
TEST(ServerBase, RedactionHidesEveryCodeAndKeyWhereverItStands) {
  const std::string code = settings::ServerAccessCode, key = settings::ConfigKey;
  struct Row {
    std::string url, shown;
  } rows[] = {
      {"http://h/api/get.php?ucode=" + code + "&sn=T1&download=1", "http://h/api/get.php?ucode=***&sn=T1&download=1"},
      {"http://h/?m=1/api/get.php?ucode=" + code + "&sn=T1", "http://h/?m=1/api/get.php?ucode=***&sn=T1"},
      {"http://h/#ucode=S3CRET/x", "http://h/#ucode=***/x"},
      {"http://h/p;ucode=S3CRET;sn=1", "http://h/p;ucode=***;sn=1"},
      {"http://h/x/ucode=S3CRET", "http://h/x/ucode=***"},
      {"https://c/.admin/api_config.php?KEY=abc&key=def", "https://c/.admin/api_config.php?KEY=***&key=***"},
      {"https://c/x?key=" + key + "#key=" + key, "https://c/x?key=***#key=***"},
      {"http://" + code + ".h/x?sn=" + key, "http://***.h/x?sn=***"},
      {"http://h/x?sn=ucode%3Dx&ucode=S", "http://h/x?sn=ucode%3Dx&ucode=***"},
      {"http://h/x", "http://h/x"},
  };
  for (const auto& row : rows) EXPECT_EQ(RedactUrl(row.url), row.shown) << row.url;

  const ModelRow& model = ModelRowFor("KorvexSolT", 10);
  for (const char* base : {"http://h", "http://h:1/a/b", "http://[::1]/m"}) {
    const std::string update = RedactUrl(BuildUpdateUrl(base, code, model, "12345", Voice).value());
    const std::string config = RedactUrl(BuildConfigUrl(base, key).value());
    EXPECT_EQ(update.find(code), std::string::npos) << update;
    EXPECT_EQ(config.find(key), std::string::npos) << config;
  }
}

}  // namespace
