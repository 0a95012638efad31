// WinHTTP's failures reach the log and the console in words, with the number
// beside them: from winhttp.dll's message table where it has one (Windows),
// else the system's, else our own table (Wine's winhttp.dll has none).
#include <windows.h>
#include <gtest/gtest.h>
#include <winhttp.h>

#include <optional>
#include <regex>

#include "platform/HttpErrorText_win32.h"
#include "platform/SystemMessage_win32.h"

namespace {

TEST(WinHttpErrorText, GivesWordsBesideTheNumber) {
  const struct {
    DWORD code;
    const char* number;
  } rows[] = {
      {ERROR_WINHTTP_CANNOT_CONNECT, "(12029)"},
      {ERROR_WINHTTP_TIMEOUT, "(12002)"},
      {ERROR_WINHTTP_NAME_NOT_RESOLVED, "(12007)"},
      {ERROR_WINHTTP_REDIRECT_FAILED, "(12156)"},
      {ERROR_WINHTTP_SECURE_FAILURE, "(12175)"},
      {ERROR_WINHTTP_CONNECTION_ERROR, "(12030)"},
      {ERROR_ACCESS_DENIED, "(5)"},  // not WinHTTP's: the system's table
  };
  // At least two words before the number: never a bare "error (12029)".
  const std::regex words(R"([A-Za-z]+ [A-Za-z].* \(\d+\))");
  for (const auto& row : rows) {
    const std::string text = platform::http::WinHttpErrorText(row.code);
    EXPECT_TRUE(std::regex_match(text, words)) << text;
    EXPECT_EQ(text.size() - text.rfind(row.number), std::string(row.number).size()) << text;
  }
}

// Where the module has a message table, its words are taken, not ours:
// wininet.dll has one for the codes WinINet shares with WinHTTP, under Wine
// too, in words other than our table's.
TEST(WinHttpErrorText, TakesTheModulesMessageTableFirst) {
  HMODULE wininet = LoadLibraryA("wininet.dll");
  ASSERT_NE(wininet, nullptr);
  const std::optional<std::string> table = platform::SystemMessageText(ERROR_WINHTTP_CANNOT_CONNECT, wininet);
  const std::string text = platform::http::WinHttpErrorText(ERROR_WINHTTP_CANNOT_CONNECT, wininet);
  FreeLibrary(wininet);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(text, *table + " (12029)");
  EXPECT_EQ(platform::http::WinHttpErrorText(ERROR_WINHTTP_CANNOT_CONNECT, nullptr),
            "A connection with the server could not be established (12029)");
}

}  // namespace
