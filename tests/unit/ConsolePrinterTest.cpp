// What the console front end prints from the window's changes.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/ControlIds.h"
#include "core/DeviceState.h"
#include "app/console/ConsolePrinter.h"

namespace {

const std::string kHeader = "Detector is connected.\r\n" + std::string(83, '-') + "\r\n";

class PrinterOutput {
 public:
  PrinterOutput() { file = open_memstream(&buffer, &size); }
  ~PrinterOutput() {
    if (file) std::fclose(file);
    std::free(buffer);
  }
  std::string Text() {
    std::fflush(file);
    return std::string(buffer, size);
  }
  FILE* file = nullptr;
  char* buffer = nullptr;
  size_t size = 0;
};

TEST(ConsolePrinter, SplitsLogLinesIntoSubjectAndStatus) {
  struct Case {
    std::string line, subject, status;
  } cases[] = {
      {"Voice status : Downloading from web server (42%)", "Voice status", "42%"},
      {"Radar firmware status : OK", "Radar firmware status", "OK"},
      {"Voice file is updating...........................7%", "Voice file is updating", "7%"},
      {"Firmware file is updating.....................OK", "Firmware file is updating", "OK"},
      {"Detector is connected.", "Detector is connected.", ""},
  };
  for (const auto& c : cases) {
    auto [subject, status] = ConsolePrinter::SplitLogLine(c.line);
    EXPECT_EQ(subject, c.subject) << c.line;
    EXPECT_EQ(status, c.status) << c.line;
  }
}

TEST(ConsolePrinter, PlainOutputPrintsEachLineWhenItAppearsAndWhenItTurnsOk) {
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/false);
  printer.OnText(IDC_LOG, kHeader);
  printer.OnText(IDC_LOG, kHeader + "Voice status : Downloading from web server (0%)\r\n");
  printer.OnText(IDC_LOG, kHeader + "Voice status : Downloading from web server (50%)\r\n");
  printer.OnText(IDC_LOG, kHeader + "Voice status : OK\r\nDatabase status : Downloading from web server (3%)\r\n");
  printer.OnMessageBox("Updating OK\r\n", ui::MessageIcon::Warning);
  printer.OnText(IDC_LOG, "");
  EXPECT_EQ(out.Text(),
            "Detector is connected.\n" + std::string(83, '-') + "\n" +
                "Voice status : Downloading from web server (0%)\n"
                "Voice status : Downloading from web server (50%)\n"
                "Voice status : OK\n"
                "Database status : Downloading from web server (3%)\n"
                "Updater: Updating OK\n"
                "(status log empty: no detector)\n");
}

// Piped, a file's line is printed again at each tenth of the file it reaches,
// once, whatever percentages the log shows on the way; a terminal shows them
// on its bar instead.
TEST(ConsolePrinter, PlainOutputShowsEachTenthOfAFileOnce) {
  const std::string voice = "Voice file is updating...........................";
  const std::string download = "Database status : Downloading from web server (";
  const struct {
    const char* name;
    std::string before;  // the log lines above the one that moves
    std::string prefix, suffix;
    std::vector<std::string> shown;    // its statuses as the log shows them, in turn
    std::vector<std::string> printed;  // those printed
  } cases[] = {
      {"a load", "", voice, "", {"0%", "3%", "9%", "10%", "14%", "25%", "27%", "40%", "99%", "OK"},
       {"0%", "10%", "25%", "40%", "99%", "OK"}},
      {"a download that passes 100 %", "Voice status : OK\r\n", download, ")",
       {"5%", "12%", "19%", "100%", "104%", "112%"}, {"5%", "12%", "100%", "112%"}},
      {"a file loaded again after it was done", "", voice, "", {"OK", "0%", "4%", "30%", "OK"},
       {"OK", "0%", "30%", "OK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterOutput out;
    ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/false);
    printer.OnText(IDC_LOG, kHeader);
    for (const auto& status : c.shown)
      printer.OnText(IDC_LOG, kHeader + c.before + c.prefix + status + (status == "OK" ? "" : c.suffix) + "\r\n");
    std::string expected = "Detector is connected.\n" + std::string(83, '-') + "\n";
    if (!c.before.empty()) expected += c.before.substr(0, c.before.size() - 2) + "\n";
    for (const auto& status : c.printed)
      expected += c.prefix + status + (status == "OK" ? "" : c.suffix) + "\n";
    EXPECT_EQ(out.Text(), expected);
  }
}

TEST(ConsolePrinter, QuietPrintsMessageBoxesOnly) {
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/true, /*terminal=*/false);
  printer.OnText(IDC_LOG, kHeader);
  printer.OnText(IDC_PROMPT, "Please input serial number");
  printer.OnMessageBox("Web server error", ui::MessageIcon::None);
  EXPECT_EQ(out.Text(), "Updater: Web server error\n");
}

TEST(ConsolePrinter, TerminalDrawsALiveBarForTheLineInProgress) {
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/true);
  printer.OnText(IDC_LOG, kHeader + "Voice status : Downloading from web server (40%)\r\n");
  printer.OnIdle();
  const std::string text = out.Text();
  EXPECT_EQ(text.find("Voice status : Downloading"), std::string::npos) << "no plain line for a bar";
  EXPECT_NE(text.find("\r\033[KVoice status"), std::string::npos);
  EXPECT_NE(text.find(std::string(12, '#') + std::string(18, '.') + "]  40%"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST(ConsolePrinter, TheBarFitsTheTerminalItIsDrawnOn) {
  const std::string subject = "Radar firmware file is updating";
  const struct {
    int columns;  // 0: unknown, taken as 80
    double rate;
    int bar;      // its width; 0: no bar
    bool rateShown;
    std::string subjectShown;
  } rows[] = {
      {120, 2048, 30, true, subject}, {0, 0, 30, false, subject},      {80, 2048, 29, true, subject},
      {60, 2048, 20, false, subject}, {40, 2048, 0, false, subject},   {20, 2048, 0, false, "Radar firmware"},
      {4, 2048, 0, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.columns);
    const std::string line = ConsolePrinter::BarLine(subject, 30, row.rate, row.columns);
    EXPECT_LE(line.size(), static_cast<size_t>((row.columns > 0 ? row.columns : 80) - 1)) << line;
    const size_t open = line.find('['), close = line.find(']');
    const int bar = open == std::string::npos ? 0 : static_cast<int>(close - open - 1);
    EXPECT_EQ(bar, row.bar) << line;
    const size_t filled = static_cast<size_t>(row.bar * 30 / 100);
    if (bar > 0) {
      EXPECT_EQ(line.substr(open + 1, filled + 1), std::string(filled, '#') + ".") << line;
    }
    EXPECT_EQ(line.find("2.0 KiB/s") != std::string::npos, row.rateShown) << line;
    EXPECT_EQ(line.rfind(row.subjectShown, 0), 0u) << line;
    EXPECT_NE(line.find("30%"), std::string::npos) << line;
  }
}

TEST(ConsolePrinter, EachRedrawAsksTheWidthAgain) {
  PrinterOutput out;
  int columns = 80;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  ConsolePrinter printer(out.file, false, true, [&] { return columns; }, [&] { return now; });
  printer.OnText(IDC_LOG, kHeader + "Voice file is updating...........................40%\r\n");
  printer.OnIdle();
  const std::string wide = out.Text();
  ASSERT_GT(wide.size() - wide.rfind("\r\033[K") - 4, 29u) << wide;
  columns = 30;  // the window was made narrower
  now += std::chrono::milliseconds(200);
  printer.OnIdle();
  const std::string redraw = out.Text().substr(wide.size());
  ASSERT_EQ(redraw.rfind("\r\033[K", 0), 0u) << redraw;
  EXPECT_LE(redraw.size() - 4, 29u) << redraw;
}

// A bar ends with a newline before any other message: the message keeps a line
// of its own and the bar stays as it stood.
TEST(ConsolePrinter, TheBarEndsWithANewlineBeforeAMessage) {
  PrinterOutput out;
  ConsolePrinter printer(out.file, false, true, [] { return 80; });
  printer.OnText(IDC_LOG, kHeader + "Voice file is updating...........................42%\r\n");
  printer.OnIdle();
  printer.OnMessageBox("Updating Fail", ui::MessageIcon::Warning);
  printer.OnIdle();  // the same line at the same percentage is not drawn again
  printer.Say("waiting line");
  printer.EndBar();
  const std::string text = out.Text();
  EXPECT_NE(text.find("]  42%\nUpdater: Updating Fail\nwaiting line\n"), std::string::npos) << text;
}

// Progress that moves in steps (a block, a percent at a time) still shows a
// steady rate: the average over the last seconds, not over the last redraw.
TEST(ConsolePrinter, TheRateIsAMovingAverage) {
  ResetDeviceStateForTest();
  DownloadState = 1;
  PrinterOutput out;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  ConsolePrinter printer(out.file, false, true, [] { return 120; }, [&] { return now; });
  printer.OnText(IDC_LOG, kHeader + "Voice status : Downloading from web server (1%)\r\n");
  // 10,000 bytes at the start of every second, redrawn ten times a second.
  std::vector<double> shown;
  for (int tick = 0; tick < 150; ++tick) {
    if (tick % 10 == 0) DownloadedBytes = DownloadedBytes.load() + 10000;
    const size_t from = out.Text().size();
    printer.OnIdle();
    const std::string drawn = out.Text().substr(from);
    const size_t at = drawn.rfind("%  ");
    if (tick >= 60 && at != std::string::npos && at + 3 < drawn.size() && std::isdigit(drawn[at + 3]))
      shown.push_back(std::stod(drawn.substr(at + 3)));
    now += std::chrono::milliseconds(100);
  }
  ASSERT_FALSE(shown.empty()) << out.Text();
  for (double kib : shown) {
    EXPECT_GT(kib, 10000 / 1024.0 * 0.75);
    EXPECT_LT(kib, 10000 / 1024.0 * 1.25);
  }
  ResetDeviceStateForTest();
}

}  // namespace
