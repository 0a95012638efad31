// Where a redirect's Location leads, taken against the URL that was asked.
#include <gtest/gtest.h>

#include "platform/HttpLocation.h"

namespace {

// Resolves each Location against one base URL that has a port, a folder and a query, and compares
// the whole result. A relative path replaces what follows the last slash of "/api/get.php";
// surplus ".." steps stop at the root. A fragment is dropped, and a Location with nothing else
// yields an empty string.
TEST(HttpLocation, ResolvesEveryFormAgainstTheUrlAsked) {
  const std::string from = "http://a.example:8080/api/get.php?ucode=X&sn=Q1";
  const struct {
    const char* location;
    const char* expected;
  } rows[] = {
      {"https://b.example/api/get.php?x=1", "https://b.example/api/get.php?x=1"},
      {"//b.example/new", "http://b.example/new"},
      {"/moved/get.php?ucode=X", "http://a.example:8080/moved/get.php?ucode=X"},
      {"get2.php?sn=Q1", "http://a.example:8080/api/get2.php?sn=Q1"},
      {"../v2/./get.php", "http://a.example:8080/v2/get.php"},
      {"../../../../top", "http://a.example:8080/top"},
      {"sub/..", "http://a.example:8080/api/"},
      {"?ucode=Y", "http://a.example:8080/api/get.php?ucode=Y"},
      {"/here#part", "http://a.example:8080/here"},
      {"ftp://c.example/file", "ftp://c.example/file"},
      {"", ""},
      {"#only", ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(platform::http::ResolveLocation(from, row.location), row.expected) << row.location;
}

// With no path in the base, "next" still needs a slash after the host, and "?k=2" replaces the old
// query. A base that is no URL gives an empty result.
TEST(HttpLocation, TakesABaseWithoutAPathAsTheRoot) {
  EXPECT_EQ(platform::http::ResolveLocation("https://h.example", "next"), "https://h.example/next");
  EXPECT_EQ(platform::http::ResolveLocation("https://h.example?k=1", "?k=2"), "https://h.example/?k=2");
  EXPECT_EQ(platform::http::ResolveLocation("not a url", "/x"), "");
}

}  // namespace
