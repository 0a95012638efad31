// What the console front end prints from the window's changes.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/ControlIds.h"
#include "app/StatusLog.h"
#include "app/console/ConsolePrinter.h"
#include "app/run/RunWatch.h"
#include "core/DeviceState.h"

namespace {

// Collects what a printer writes in memory. Each test declares it before the printer, so the
// stream outlives the printer. The buffer is allocated by open_memstream and may be freed only
// after fclose.
class PrinterOutput {
 public:
  PrinterOutput() { file = open_memstream(&buffer, &size); }
  ~PrinterOutput() {
    if (file) std::fclose(file);
    std::free(buffer);
  }
  std::string Text() {
    // buffer and size are brought up to date only by a flush or close, so reading them without it
    // could give old text.
    std::fflush(file);
    return std::string(buffer, size);
  }
  FILE* file = nullptr;
  char* buffer = nullptr;
  size_t size = 0;
};

// A run's state as the dialog leaves it: a KorvexSolT identified, with
// 1000-byte files, downloading or loading one of them.
class RunState {
 public:
  RunState() {
    ResetDeviceStateForTest();
    DetectorConnected = 1;
    LinkKind = LinkSerial;
    SetTextBuffer(DetectorModel, DetectorModelSize, "KorvexSolT");
    SetTextBuffer(DetectorSerial, DetectorSerialSize, "12345");
    for (auto kind : {Voice, Database, RadarFirmware, Firmware}) UpdateFileSlotOf(kind).size->store(1000);
  }
  ~RunState() { ResetDeviceStateForTest(); }
  void Download(UpdateFileKind kind, uint32_t bytes) {
    DownloadState = 1;
    DownloadFileIndex = kind;
    DownloadLength = 1000;
    DownloadedBytes = bytes;
  }
  void Load(UpdateFileKind kind, int percent) {
    DownloadState = 2;
    TransferFileIndex = kind;
    TransferTotal = 1000;
    ProgressPercent = percent;
  }
  static std::string Log() { return BuildStatusLogText(); }
};

TEST(ConsolePrinter, PlainOutputPrintsEachLineWhenItAppearsAndWhenItTurnsOk) {
  RunState run;
  RunWatch watch;
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/false, watch);
  printer.OnText(IDC_LOG, run.Log());
  for (uint32_t bytes : {0u, 500u}) {
    run.Download(Voice, bytes);
    printer.OnText(IDC_LOG, run.Log());
  }
  run.Download(Database, 30);
  printer.OnText(IDC_LOG, run.Log());
  printer.OnMessageBox("Updating OK\r\n", ui::MessageIcon::Warning);
  printer.OnText(IDC_LOG, "");
  EXPECT_EQ(out.Text(), "Detector is connected.\n" + std::string(83, '-') + "\n" +
                            "Detector: KorvexSolT, serial number 12345\n"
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
  const std::string database = "Database file is updating.....................";
  const std::string download = "Database status : Downloading from web server (";
  const struct {
    const char* name;
    std::function<void(RunState&, int)> step;  // puts the run at a percentage
    std::vector<int> shown;
    std::vector<std::string> printed;  // the lines printed after the log's head
  } cases[] = {
      {"a load",
       [](RunState& r, int p) { r.Load(Voice, p); },
       {0, 3, 9, 10, 14, 25, 27, 40, 99},
       {voice + "0%", voice + "10%", voice + "25%", voice + "40%", voice + "99%"}},
      {"a download that passes 100 %",
       [](RunState& r, int p) { r.Download(Database, p * 10); },
       {5, 12, 19, 100, 104, 112},
       {"Voice status : OK", download + "5%)", download + "12%)", download + "100%)"}},
      {"the next file",
       [](RunState& r, int p) { p < 50 ? r.Load(Voice, p * 2) : r.Load(Database, p - 50); },
       {0, 30, 49, 50, 62},
       {voice + "0%", voice + "60%", voice + "98%", voice + "OK", database + "0%", database + "12%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState run;
    RunWatch watch;
    PrinterOutput out;
    ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/false, watch);
    for (int percent : c.shown) {
      c.step(run, percent);
      printer.OnText(IDC_LOG, run.Log());
    }
    std::string text = out.Text();
    const std::string head = "Detector is connected.\n" + std::string(83, '-') + "\n";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    text = text.substr(head.size());
    // Named once it is identified: in the log's first refresh it is past that.
    const std::string named = "Detector: KorvexSolT, serial number 12345\n";
    const size_t at = text.find(named);
    ASSERT_NE(at, std::string::npos) << text;
    text.erase(at, named.size());
    // A load shows the downloads done above it: they are printed once, first.
    while (text.find(" status : OK\n") != std::string::npos && c.printed.front().find(" status") == std::string::npos)
      text = text.substr(text.find('\n') + 1);
    std::string expected;
    for (const auto& line : c.printed) expected += line + "\n";
    EXPECT_EQ(text, expected);
  }
}

// Piped, a detector that stops answering in the middle of a file is said not
// to answer, once for each time it stops, and to answer again when it does:
// a log read later shows where the run waited.
TEST(ConsolePrinter, PlainOutputSaysWhenTheDetectorStopsAndStartsAnswering) {
  RunState run;
  run.Load(Voice, 10);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RunWatch watch([&] { return now; });
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/false, watch);
  printer.OnText(IDC_LOG, run.Log());
  const size_t from = out.Text().size();
  for (int stall = 0; stall < 2; ++stall) {
    for (int second = 0; second < 8; ++second) {
      now += std::chrono::seconds(1);
      printer.OnIdle();
    }
    ProgressPercent = ProgressPercent.load() + 1;  // a block taken
    printer.OnIdle();
  }
  // A stall that the file's end cuts short is no stall of the next file.
  for (int second = 0; second < 8; ++second) {
    now += std::chrono::seconds(1);
    printer.OnIdle();
  }
  run.Load(Database, 0);
  printer.OnIdle();
  for (int second = 0; second < 8; ++second) {
    now += std::chrono::seconds(1);
    printer.OnIdle();
  }
  EXPECT_EQ(out.Text().substr(from),
            "Loading voice (1/4): not answering\n"
            "Loading voice (1/4): answering again\n"
            "Loading voice (1/4): not answering\n"
            "Loading voice (1/4): answering again\n"
            "Loading voice (1/4): not answering\n"
            "Loading database (2/4): not answering\n");
}

TEST(ConsolePrinter, QuietPrintsMessageBoxesOnly) {
  RunState run;
  RunWatch watch;
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/true, /*terminal=*/false, watch);
  printer.OnText(IDC_LOG, run.Log());
  printer.OnText(IDC_PROMPT, "Please input serial number");
  printer.OnMessageBox("Web server error", ui::MessageIcon::None);
  EXPECT_EQ(out.Text(), "Updater: Web server error\n");
}

TEST(ConsolePrinter, TerminalDrawsALiveBarForTheLineInProgress) {
  RunState run;
  RunWatch watch;
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/true, watch);
  run.Download(Voice, 400);
  printer.OnText(IDC_LOG, run.Log());
  printer.OnIdle();
  const std::string text = out.Text();
  EXPECT_EQ(text.find("Voice status : Downloading"), std::string::npos) << "no plain line for a bar";
  EXPECT_NE(text.find("\r\033[KDownloading voice (1/4)"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(12, '#') + std::string(18, '.') + "]  40%"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST(ConsolePrinter, TheBarFitsTheTerminalItIsDrawnOn) {
  const std::string subject = "Radar firmware file is updating";
  const struct {
    int columns;  // 0: unknown, taken as 80
    double rate;
    int bar;  // its width; 0: no bar
    bool rateShown;
    std::string subjectShown;
  } rows[] = {
      {120, 2048, 30, true, subject}, {0, 0, 30, false, subject},    {80, 2048, 29, true, subject},
      {60, 2048, 20, false, subject}, {40, 2048, 0, false, subject}, {20, 2048, 0, false, "Radar firmware"},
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
  RunState run;
  PrinterOutput out;
  int columns = 80;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RunWatch watch([&] { return now; });
  ConsolePrinter printer(
      out.file, false, true, watch, [&] { return columns; }, [&] { return now; });
  run.Load(Voice, 40);
  printer.OnText(IDC_LOG, run.Log());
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
  RunState run;
  RunWatch watch;
  PrinterOutput out;
  ConsolePrinter printer(out.file, false, true, watch, [] { return 80; });
  run.Load(Voice, 42);
  printer.OnText(IDC_LOG, run.Log());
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
  RunState run;
  run.Download(Voice, 0);
  DownloadLength = 10000000;
  PrinterOutput out;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RunWatch watch([&] { return now; });
  ConsolePrinter printer(
      out.file, false, true, watch, [] { return 120; }, [&] { return now; });
  printer.OnText(IDC_LOG, run.Log());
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
}

}  // namespace

namespace {

// Once a detector is identified the console names it, once, from the run's
// state; shown as printable text whatever its model's bytes.
TEST(ConsolePrinter, NamesEachDetectorOnceItIsIdentified) {
  const struct {
    const char* name;
    const char* model;
    const char* serial;
    uint8_t link;
    bool terminal;
    std::string line;
  } cases[] = {
      {"with a number", "KorvexSolT", "12345", LinkSerial, false, "Detector: KorvexSolT, serial number 12345"},
      {"on a terminal", "KorvexSolT", "12345", LinkSerial, true, "Detector: KorvexSolT, serial number 12345"},
      {"without a number", "KorvexSolT", "", LinkDrive, false, "Detector: KorvexSolT, no serial number"},
      {"a model of control bytes", "Korvex\x1b[2J", "7", LinkSerial, false,
       "Detector: Korvex\\x1b[2J, serial number 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunState run;
    SetTextBuffer(DetectorModel, DetectorModelSize, c.model);
    SetTextBuffer(DetectorSerial, DetectorSerialSize, c.serial);
    LinkKind = c.link;
    RunWatch watch;
    PrinterOutput out;
    ConsolePrinter printer(out.file, /*quiet=*/false, c.terminal, watch);
    // Twice for one detector; then it goes, and one comes again.
    for (int plugged = 0; plugged < 2; ++plugged) {
      DetectorConnected = 1;
      printer.OnText(IDC_LOG, run.Log());
      run.Download(Voice, 500);
      printer.OnText(IDC_LOG, run.Log());
      DownloadState = 0;
      DetectorConnected = 0;
      printer.OnText(IDC_LOG, "");
    }
    const std::string text = out.Text();
    size_t seen = 0;
    for (size_t at = text.find("Detector: "); at != std::string::npos; at = text.find("Detector: ", at + 1)) {
      EXPECT_EQ(text.compare(at, c.line.size() + 1, c.line + "\n"), 0) << text;
      ++seen;
    }
    EXPECT_EQ(seen, 2u) << text;
  }
}

// Still being identified: neither model nor number is said yet.
TEST(ConsolePrinter, SaysNothingOfADetectorStillBeingIdentified) {
  RunState run;
  SetTextBuffer(DetectorSerial, DetectorSerialSize, "");
  RunWatch watch;
  PrinterOutput out;
  ConsolePrinter printer(out.file, /*quiet=*/false, /*terminal=*/false, watch);
  printer.OnText(IDC_LOG, run.Log());
  EXPECT_EQ(out.Text().find("Detector: "), std::string::npos) << out.Text();
}

}  // namespace
