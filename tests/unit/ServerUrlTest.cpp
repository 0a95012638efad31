// Pure parts of the update server client: the model table, the request URLs
// with their encoding and length limit, the redaction for the log, the header
// numbers, the release date and the connection test's rule.
#include <gtest/gtest.h>

#include "format/ModelTable.h"
#include "format/ReleaseDate.h"
#include "format/ReplyNumber.h"
#include "format/UpdateUrls.h"
#include "platform/Network.h"

namespace {

const ModelRow& Row(const std::string& model) { return ModelRowFor(model.data(), model.size()); }

TEST(ModelTable, FirstMatchingRowDecides) {
  struct Case {
    std::string model;
    const char* prefix;
    const char* voice;
    const char* firmware;
    bool radar;
  };
  const std::vector<Case> cases{
      {"OlvantaQT", "OLVB", "vce", "rom", true},  {"Olvanta", "OLVA", "vce", "rom", true},
      {"OlvantaQTX", "OLVB", "vce", "rom", true}, {"KorvexSolRay", "R", "vce", "rom", true},
      {"KorvexSolT", "T", "vce", "rom", true},    {"KorvexSolN", "NV", "vce", "rom", true},
      {"KorvexQuill", "Q", "voi", "efm", false},  {"KorvexSol", "L", "vce", "rom", true},
      {"KorvexArc", "L", "vce", "rom", true},     {"", "L", "vce", "rom", true},
      {"KorvexSolR", "L", "vce", "rom", true},    {"Olvant", "L", "vce", "rom", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const ModelRow& row = Row(c.model);
    EXPECT_STREQ(row.modelPrefix, c.prefix);
    EXPECT_STREQ(row.voiceExt, c.voice);
    EXPECT_STREQ(row.firmwareExt, c.firmware);
    EXPECT_EQ(row.hasRadarFirmware, c.radar);
  }
}

TEST(ModelTable, ComparesOnlyWithinTheGivenBytes) {
  const char model[15] = {'K', 'o', 'r', 'v', 'e', 'x', 'S', 'o', 'l', 'R', 'a', 'y', 'Z', 'Z', 'Z'};  // no terminator
  EXPECT_STREQ(ModelRowFor(model, sizeof model).modelPrefix, "R");
  EXPECT_STREQ(ModelRowFor(model, 9).modelPrefix, "L");
}

TEST(UpdateUrls, EachKindHasItsSuffix) {
  struct Case {
    std::string model;
    UpdateFileKind kind;
    const char* url;
  };
  const std::vector<Case> cases{
      {"KorvexSolT", Voice, "http://h/api/get.php?ucode=ABC123&sn=T12345&download_update=vce"},
      {"KorvexSolT", Database, "http://h/api/get.php?ucode=ABC123&sn=T12345&download=1"},
      {"KorvexSolT", RadarFirmware, "http://h/api/get.php?ucode=ABC123&sn=T12345&download_update=rd"},
      {"KorvexSolT", Firmware, "http://h/api/get.php?ucode=ABC123&sn=T12345&download_update=rom"},
      {"KorvexQuill", Voice, "http://h/api/get.php?ucode=ABC123&sn=Q12345&download_update=voi"},
      {"KorvexQuill", Firmware, "http://h/api/get.php?ucode=ABC123&sn=Q12345&download_update=efm"},
      {"OlvantaQT", Database, "http://h/api/get.php?ucode=ABC123&sn=OLVB12345&download=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(BuildUpdateUrl("http://h", "ABC123", Row(c.model), "12345", c.kind).value_or("<none>"), c.url);
  }
}

TEST(UpdateUrls, QueryValuesAreEncodedSoNoKeyCanBeAdded) {
  EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(PercentEncode("1&sn=2 #%?/"), "1%26sn%3D2%20%23%25%3F%2F");
  EXPECT_EQ(PercentEncode(std::string("\x00\xff", 2)), "%00%FF");
  EXPECT_EQ(BuildUpdateUrl("http://h", "C", Row("KorvexSolN"), "1&ucode=x", Database).value_or(""),
            "http://h/api/get.php?ucode=C&sn=NV1%26ucode%3Dx&download=1");
  EXPECT_EQ(BuildConfigUrl("https://c", "3fa9c2e").value_or(""), "https://c/.admin/api_config.php?key=3fa9c2e");
}

TEST(UpdateUrls, UrlsLongerThan299CharactersAreRefused) {
  const std::string tail = "/.admin/api_config.php?key=k";
  const std::string base299 = "https://" + std::string(kMaxUrlLength - 8 - tail.size(), 'a');
  ASSERT_EQ((base299 + tail).size(), 299u);
  EXPECT_EQ(BuildConfigUrl(base299, "k").value_or("").size(), 299u);
  EXPECT_FALSE(BuildConfigUrl(base299 + "a", "k").has_value());
  EXPECT_FALSE(BuildUpdateUrl("http://" + std::string(300, 'h'), "C", Row("KorvexSolT"), "1", Voice).has_value());
}

TEST(UpdateUrls, RedactionHidesTheCodeAndTheKeyOnly) {
  EXPECT_EQ(RedactUrl("http://h/api/get.php?ucode=SECRET&sn=T1&download=1"),
            "http://h/api/get.php?ucode=***&sn=T1&download=1");
  EXPECT_EQ(RedactUrl("https://c/.admin/api_config.php?key=abc"), "https://c/.admin/api_config.php?key=***");
  EXPECT_EQ(RedactUrl("http://h/x?sn=ucode%3Dx&ucode=S"), "http://h/x?sn=ucode%3Dx&ucode=***");
  EXPECT_EQ(RedactUrl("http://h/x"), "http://h/x");
}

TEST(UpdateUrls, LoopbackBases) {
  for (const char* base : {"http://127.0.0.1:8080", "http://localhost", "http://[::1]:99", "http://127.1.2.3"})
    EXPECT_TRUE(IsLoopbackBase(base)) << base;
  for (const char* base : {"http://update.korvex-radar.com", "http://127.evil.example", "http://10.0.0.1:80"})
    EXPECT_FALSE(IsLoopbackBase(base)) << base;
}

TEST(ReplyNumber, ReadsLikeAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const std::vector<Case> cases{{"200", 200},
                                {"  404", 404},
                                {"+12", 12},
                                {"-5", -5},
                                {"12abc", 12},
                                {"abc", 0},
                                {"", 0},
                                {"\t7 8", 7},
                                {"99999999999", 2147483647},
                                {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(ParseHeaderNumber(c.text), c.value) << c.text;
}

TEST(ReleaseDate, TenCharactersFromOffset26) {
  const std::string text = std::string(26, 'p') + "2026-11-30" + std::string(100, 'x');
  std::string nul = text.substr(0, 40);
  nul[30] = '\0';
  struct Case {
    std::string reply;
    const char* date;
  };
  const std::vector<Case> cases{{text.substr(0, 20), ""},
                                {text.substr(0, 26), ""},
                                {text.substr(0, 27), "2"},
                                {text.substr(0, 30), "2026"},
                                {text.substr(0, 36), "2026-11-30"},
                                {text, "2026-11-30"},
                                {nul, "2026"}};
  for (const Case& c : cases) EXPECT_EQ(ExtractReleaseDate(c.reply), c.date) << c.reply.size();
}

TEST(ConnectionTest, AnUpInterfaceWithAnAddressCounts) {
  using platform::net::InterfaceInfo;
  const InterfaceInfo lo{"lo", true, true, true, true};
  const InterfaceInfo eth{"eth0", true, true, false, true};
  const InterfaceInfo down{"eth1", false, false, false, true};
  const InterfaceInfo noCarrier{"eth2", true, false, false, true};
  const InterfaceInfo bare{"eth3", true, true, false, false};
  EXPECT_TRUE(platform::net::AnyUsable({lo, eth}, false));
  EXPECT_FALSE(platform::net::AnyUsable({lo, down, noCarrier, bare}, false));
  EXPECT_TRUE(platform::net::AnyUsable({lo, down}, true));
  EXPECT_FALSE(platform::net::AnyUsable({}, true));
  // This machine always has its loopback interface.
  EXPECT_TRUE(platform::net::HasUsableConnection(true));
}

}  // namespace
