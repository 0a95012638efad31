// --proxy takes an http:// proxy as the proxy variables do, http://host:port,
// and nothing else; a bad one is a bad command line, said in one line that
// does not repeat what was given (it may hold a password).
#include <gtest/gtest.h>

#include "app/start/Options.h"
#include "tests/unit/UrlOptionTable.h"

namespace {

TEST(ProxyOption, OnlyAnHttpProxyWithAPortIsTaken) {
  const std::vector<urloption::Row> rows = {
      {"http://proxy.lan:3128", "http://proxy.lan:3128"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://[::1]:3128", "http://[::1]:3128"},
      {"http://proxy.lan", nullptr},
      {"http://[::1]", nullptr},
      {"https://proxy.lan:3128", nullptr},
      {"socks5://proxy.lan:1080", nullptr},
      {"proxy.lan:3128", nullptr},
      {"http://user:secret@proxy.lan:3128", nullptr},
      {"http://proxy.lan:3128/path", nullptr},
      {"http://proxy.lan:3128?x=1", nullptr},
      {"http://proxy.lan:0", nullptr},
      {"http://proxy.lan:65536", nullptr},
      {"http://:3128", nullptr},
      {"http://pro xy:3128", nullptr},
      {"", nullptr},
  };
  urloption::ExpectTable(
      "--proxy", rows, {true, false}, [](const UpdaterConfig& c) { return c.proxyUrl; },
      [](const std::string& given, const std::string& error) {
        EXPECT_EQ(error.rfind("--proxy ", 0), 0u) << error;
        if (given.find("secret") != std::string::npos) {
          EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        }
      });
  std::string error;
  auto none = ParseOptions({}, true, error);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->config.proxyUrl, "") << "without --proxy, the system's proxy settings";
  EXPECT_NE(UsageText("korvex-updater-cli", true).find("  --proxy URL "), std::string::npos);
  EXPECT_NE(UsageText("korvex-updater", false).find("  --proxy URL "), std::string::npos);
}

}  // namespace
