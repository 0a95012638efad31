// The command line a child is started with: each case is written as expected
// and read back unchanged by the system's own parser (CommandLineToArgvW).
#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/CommandLine.h"

namespace {

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// What the system's parser makes of a command line.
std::vector<std::string> Parse(const std::string& line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(Wide(line).c_str(), &count);
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

struct QuoteCase {
  std::string argument;
  std::string written;
};

TEST(CommandLine, EachArgumentIsWrittenAsExpectedAndReadBackUnchanged) {
  const std::vector<QuoteCase> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"new\nline", "\"new\nline\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},              // no blank: backslashes stay as they are
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // a trailing backslash before the closing quote doubles
      {"C:\\my dir\\\\", "\"C:\\my dir\\\\\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},  // two backslashes then a quote: four and an escaped quote
      {"\\\"", "\"\\\\\\\"\""},
      {"\\\\server\\share", "\\\\server\\share"},
      {"a\\b c", "\"a\\b c\""},  // backslashes not before a quote are not doubled
      {"--log=Z:\\tmp\\k w\\support.log", "\"--log=Z:\\tmp\\k w\\support.log\""},
      {"Z\xC3\xBCrich", "Z\xC3\xBCrich"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("argument [" + c.argument + "]");
    EXPECT_EQ(platform::QuoteCommandLineArgument(c.argument), c.written);
    std::string error;
    const std::string line = platform::BuildCommandLine("C:\\Program Files\\Korvex\\x.exe", {c.argument}, error);
    ASSERT_FALSE(line.empty()) << error;
    const std::vector<std::string> parsed = Parse(line);
    ASSERT_EQ(parsed.size(), 2u) << line;
    EXPECT_EQ(parsed[0], "C:\\Program Files\\Korvex\\x.exe");
    EXPECT_EQ(parsed[1], c.argument);
  }
}

TEST(CommandLine, SeveralArgumentsKeepTheirOrderAndBounds) {
  const std::vector<std::string> args = {"--port", "COM5", "", "a b", "x\\", "\"q\"", "c:\\d e\\"};
  std::string error;
  const std::string line = platform::BuildCommandLine("C:\\k\\korvex-updater-cli.exe", args, error);
  std::vector<std::string> expected = {"C:\\k\\korvex-updater-cli.exe"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(Parse(line), expected) << line;
}

TEST(CommandLine, AProgramPathWithAQuoteIsRefused) {
  std::string error;
  EXPECT_EQ(platform::BuildCommandLine("C:\\a\"b.exe", {"x"}, error), "");
  EXPECT_NE(error.find("quote"), std::string::npos) << error;
}

}  // namespace
