// The bench's live view: its lines on terminals of every width, the piped
// lines, and the text of detectors and drives shown as text only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bench/BenchView.h"
#include "app/bench/PrintableText.h"

namespace {

using namespace std::string_literals;

std::string Captured(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

// The column where `part` starts on `line`, in what a terminal shows.
size_t ColumnOf(const std::string& line, const std::string& part) {
  const size_t at = line.find(part);
  return at == std::string::npos ? std::string::npos : PrintableWidth(line.substr(0, at));
}

TEST(PrintableText, EscapesWhatATerminalWouldObeyOrMeasureOtherwise) {
  const struct {
    std::string text, shown;
    size_t width;
  } cases[] = {
      {"KorvexSolT", "KorvexSolT", 10},
      {"\x1b[2J", "\\x1b[2J", 7},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", 16},
      {"A\rB", "A\\x0dB", 6},
      {"Kor\0vex"s, "Kor\\x00vex", 10},
      {"\x7f", "\\x7f", 4},
      {"\x9b", "\\x9b", 4},                                         // C1 CSI, a byte alone
      {"\xc2\x9b", "\\xc2\\x9b", 8},                                // C1 CSI in UTF-8
      {"Korvex \xc3\x84rc", "Korvex \xc3\x84rc", 10},               // Latin
      {"\xd0\x9a\xd0\xbe\xd1\x80", "\xd0\x9a\xd0\xbe\xd1\x80", 3},  // Cyrillic
      {"\xe2\x80\xa6", "\xe2\x80\xa6", 1},                          // an ellipsis
      {"\xc0\xaf", "\\xc0\\xaf", 8},                                // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", 12},                      // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", 16},             // beyond Unicode
      {"\xc3", "\\xc3", 4},                                         // cut short
      {"\xc3(", "\\xc3(", 5},                                       // what follows a stray lead byte stays
      {"\xe6\x97\xa5", "\\xe6\\x97\\xa5", 12},                      // two columns wide
      {"e\xcc\x81", "e\\xcc\\x81", 9},                              // a combining mark: no column
      {"\xe2\x80\xae", "\\xe2\\x80\\xae", 12},                      // right-to-left override
      {"\xf0\x9f\x98\x80", "\\xf0\\x9f\\x98\\x80", 16},             // an emoji
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(PrintableText(c.text), c.shown);
    EXPECT_EQ(PrintableWidth(c.shown), c.width);
    EXPECT_EQ(PrintableText(c.shown), c.shown);  // what it shows is printable as it is
  }
}

TEST(BenchView, PipedItSaysEachStateAndEveryTenPercentOfAFile) {
  FILE* f = std::tmpfile();
  BenchView view(f, /*terminal=*/false, [] { return 80; });
  BenchRow row{"/dev/ttyACM0", "", "KorvexSolT", "12345", "", "connected"};
  view.Show(1, row);
  view.Show(1, row);  // no change: nothing said
  row.state = "loading";
  row.file = "Voice";
  for (int p : {0, 3, 9, 10, 11, 25, 99, 100}) {
    row.percent = p;
    view.Show(1, row);
  }
  view.Show(2, {"/dev/ttyACM1", "1-2.3", "", "", "voice 1/4", "loading", 0});
  view.Show(3, {"/dev/tty\x1b[2J", "1-\x07", "", "", "\x9b", "failed: \x1b]0;owned\x07", 0});
  view.Say("/dev/ttyACM0: KorvexSolT 12345: Updating OK (4 files)");
  view.Say("/dev/tty\x1b[2J: A\rB -: failed");
  EXPECT_EQ(Captured(f),
            "/dev/ttyACM0: connected\n"
            "/dev/ttyACM0: loading: Voice 0%\n"
            "/dev/ttyACM0: loading: Voice 10%\n"
            "/dev/ttyACM0: loading: Voice 20%\n"
            "/dev/ttyACM0: loading: Voice 90%\n"
            "/dev/ttyACM0: loading: Voice 100%\n"
            "/dev/ttyACM1 (USB 1-2.3): loading: voice 1/4 0%\n"
            "/dev/tty\\x1b[2J (USB 1-\\x07): failed: \\x1b]0;owned\\x07: \\x9b 0%\n"
            "/dev/ttyACM0: KorvexSolT 12345: Updating OK (4 files)\n"
            "/dev/tty\\x1b[2J: A\\x0dB -: failed\n");
  std::fclose(f);
}

TEST(BenchView, OnATerminalTheLiveLinesAreRedrawnInPlaceBelowWhatWasSaid) {
  FILE* f = std::tmpfile();
  BenchView view(f, /*terminal=*/true, [] { return 80; });
  view.Show(1, {"/dev/ttyACM0", "", "KorvexSolT", "12345", "Voice", "loading", 42, 2048});
  view.Show(2, {"/dev/ttyACM1", "", "", "", "", "identifying", -1, 0});
  view.Tick();
  view.Say("/dev/ttyACM2: no detector: nothing \x1b[2Janswers");  // above the live lines
  view.Close();
  const std::string live =
      "DEVICE           MODEL       SERIAL FILE            %     LEFT STATE\033[K\n"
      "/dev/ttyACM0     KorvexSolT  12345  Voice         42%          loading\033[K\n"
      "/dev/ttyACM1     -           -                                 identifying\033[K\n"
      "2 in service\033[K\n";
  EXPECT_EQ(Captured(f), live + "\r\033[4A\033[J" + "/dev/ttyACM2: no detector: nothing \\x1b[2Janswers\n" + live +
                             "\r\033[4A\033[J");
  std::fclose(f);
}

// More detectors than the window has lines: the live lines stay within the
// window (the cursor cannot go back above its top to redraw them), the rest
// counted on the last one.
TEST(BenchView, OnATerminalTheLiveLinesFitTheWindowsHeight) {
  for (const auto& [height, shownRows] :
       {std::pair{4, 1}, std::pair{3, 0}, std::pair{2, 0}, std::pair{8, 5}, std::pair{9, 6}, std::pair{0, 6}}) {
    SCOPED_TRACE(height);
    FILE* f = std::tmpfile();
    BenchView view(
        f, /*terminal=*/true, [] { return 80; }, [height = height] { return height; });
    const std::string header = "DEVICE           MODEL       SERIAL FILE            %     LEFT STATE\033[K\n";
    std::string expected = shownRows ? header : "";
    for (int unit = 1; unit <= 6; ++unit) {
      const BenchRow row{"/dev/ttyACM" + std::to_string(unit), "", "KorvexSolT",
                         "1234" + std::to_string(unit),        "", "connected"};
      view.Show(unit, row);
      if (unit <= shownRows) expected += BenchView::RowLine(row, 80) + "\033[K\n";
    }
    expected += "6 in service" + (shownRows < 6 ? " (" + std::to_string(6 - shownRows) + " not shown)" : "") +
                "\033[K\n";
    view.Tick();
    view.Close();
    const int lines = shownRows ? shownRows + 2 : 1;
    EXPECT_EQ(Captured(f), expected + "\r\033[" + std::to_string(lines) + "A\033[J");
    std::fclose(f);
  }
}

// A narrow terminal leaves out the rate, the time left, the file, the slot,
// the model, the percent and the serial number, in this order, before it cuts
// the state.
TEST(BenchView, NarrowTerminalsLeaveOutColumnsBeforeTheState) {
  const struct {
    int columns;
    std::string state, header, row;
  } cases[] = {
      {200, "loading", "DEVICE           SLOT    MODEL       SERIAL FILE            %       RATE     LEFT STATE",
       "/dev/ttyACM0     1-2.3   KorvexSolT  12345  voice 1/4     42% 12.3 KiB/s     2:10 loading"},
      {80, "loading", "DEVICE           SLOT    MODEL       SERIAL FILE            %     LEFT STATE",
       "/dev/ttyACM0     1-2.3   KorvexSolT  12345  voice 1/4     42%     2:10 loading"},
      {77, "loading", "DEVICE           SLOT    MODEL       SERIAL FILE            % STATE",
       "/dev/ttyACM0     1-2.3   KorvexSolT  12345  voice 1/4     42% loading"},
      {60, "loading", "DEVICE           SLOT    MODEL       SERIAL    % STATE",
       "/dev/ttyACM0     1-2.3   KorvexSolT  12345   42% loading"},
      {60, "not answering (12 s)", "DEVICE           SERIAL    % STATE",
       "/dev/ttyACM0     12345   42% not answering (12 s)"},
      {40, "loading", "DEVICE           SERIAL    % STATE", "/dev/ttyACM0     12345   42% loading"},
      {30, "loading", "DEVICE           STATE", "/dev/ttyACM0     loading"},
      {30, "failed: the detector answered 'N'", "DEVICE           STATE", "/dev/ttyACM0     failed: the~"},
      {20, "loading", "DEVICE     STATE", "~v/ttyACM0 loading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " " + c.state);
    const BenchRow row{"/dev/ttyACM0", "1-2.3", "KorvexSolT", "12345", "voice 1/4", c.state, 42, 12.3 * 1024, 130};
    const std::vector<std::string> lines = BenchView::LiveLines({row}, c.columns);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.header);
    EXPECT_EQ(lines[1], c.row);
  }
}

// Names a detector or a drive might give, shown at every width as text that
// lines up and fits: the model, and in a second row every other field.
TEST(BenchView, WhatDetectorsAndDrivesSayIsShownAsTextOnly) {
  const struct {
    std::string name, cell;  // the model's column
  } cases[] = {
      {"\x1b[2J", "\\x1b[2J    "},
      {"\x1b]0;owned\x07", "\\x1b]0;own~"},
      {"A\rB", "A\\x0dB     "},
      {"\x9b", "\\x9b       "},
      {"Kor\0vex"s, "Kor\\x00vex "},
      {std::string(40, 'K'), "KKKKKKKKKK~"},
      {"KorvexSol\x1b", "KorvexSol~ "},  // an escape is cut whole
      {"Korvex \xc3\x84rc", "Korvex \xc3\x84rc "},
  };
  for (int columns : {60, 80, 200}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(columns) + " " + c.cell);
      std::vector<BenchRow> rows = {{"/dev/ttyACM0", "", c.name, "77777", "voice 1/4", "loading", 42, 2048, 65},
                                    {"/dev/" + c.name, c.name, c.name, c.name, c.name, "identifying", 7, 0, -1}};
      // A state as wide as the 40 characters leaves no room for the model but on the widest.
      if (columns == 200) rows.push_back({"/dev/ttyACM2", "", "", "", "", c.name});
      const std::vector<std::string> lines = BenchView::LiveLines(rows, columns);
      ASSERT_EQ(lines.size(), rows.size() + 2);
      for (const std::string& line : lines) {
        EXPECT_EQ(PrintableText(line), line);
        EXPECT_LE(PrintableWidth(line), static_cast<size_t>(columns - 1)) << line;
      }
      const std::string &header = lines[0], &row = lines[1];
      ASSERT_NE(ColumnOf(header, "MODEL"), std::string::npos) << header;
      EXPECT_EQ(ColumnOf(row, c.cell + " 77777"), ColumnOf(header, "MODEL"));
      EXPECT_EQ(ColumnOf(row, "77777"), ColumnOf(header, "SERIAL"));
      EXPECT_EQ(row.substr(row.size() - 8), " loading");
      EXPECT_EQ(ColumnOf(row, " loading") + 1, ColumnOf(header, "STATE"));
    }
  }
}

// The rate's column shows all of its figure or nothing, whatever the width.
TEST(BenchView, TheRateIsShownWholeOrNotAtAll) {
  const struct {
    double rate;
    std::string shown;
  } cases[] = {
      {512, "0.5 KiB/s"},
      {2048, "2.0 KiB/s"},
      {12.3 * 1024, "12.3 KiB/s"},
      {999.4 * 1024, "999 KiB/s"},
      {999.6 * 1024, "1.0 MiB/s"},
      {2.5 * 1048576, "2.5 MiB/s"},
      {250.0 * 1048576, "250 MiB/s"},
      {1e15, "909 TiB/s"},
      {1e30, ">999 TiB/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const BenchRow row{"/dev/ttyACM0", "1-2.3", "KorvexSolT", "12345", "voice 1/4", "loading", 42, c.rate, 130};
    EXPECT_NE(BenchView::RowLine(row, 200).find(std::string(10 - c.shown.size(), ' ') + c.shown + " "),
              std::string::npos);
    for (int columns = 20; columns <= 100; ++columns) {
      const std::string line = BenchView::RowLine(row, columns);
      EXPECT_TRUE(line.find(c.shown) != std::string::npos || line.find(c.shown.substr(0, 3)) == std::string::npos)
          << line;
    }
  }
}

TEST(BenchView, TheTimeLeftOfEachRowAndOfTheBench) {
  const struct {
    int seconds;
    std::string shown;
  } cases[] = {{-1, ""},        {0, "0:00"},       {5, "0:05"},         {130, "2:10"},
               {3599, "59:59"}, {3600, "1:00:00"}, {36061, "10:01:01"}, {360000, "100+ h"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const BenchRow row{"/dev/ttyACM0", "", "KorvexSolT", "12345", "voice 1/4", "loading", 42, 0, c.seconds};
    const std::string line = BenchView::RowLine(row, 200);
    EXPECT_EQ(line.substr(line.size() - 16), std::string(8 - c.shown.size(), ' ') + c.shown + " loading");
  }
  // The units run side by side: the bench has as long left as the slowest.
  const struct {
    std::vector<int> left;
    int columns, height;
    std::string footer;
  } benches[] = {
      {{130, -1, 20}, 80, 0, "3 in service, about 2:10 left"},
      {{-1, -1}, 80, 0, "2 in service"},
      {{5, 130, -1, 7, 0, 3725}, 80, 7, "6 in service (2 not shown), about 1:02:05 left"},
      {{5, 130, -1, 7, 0, 3725}, 40, 7, "6 in service (2 not shown)"},
      {{5, 130, -1, 7, 0, 3725}, 20, 7, "6 in service (2 no~"},
  };
  for (const auto& b : benches) {
    SCOPED_TRACE(b.footer);
    std::vector<BenchRow> rows;
    for (int left : b.left) rows.push_back({"/dev/ttyACM0", "", "", "", "", "loading", -1, 0, left});
    EXPECT_EQ(BenchView::LiveLines(rows, b.columns, b.height).back(), b.footer);
  }
}

// The bell is the one control byte the view writes for itself: as it is, in
// its turn with the rest, on a terminal and piped.
TEST(BenchView, TheBellRingsThroughTheWriter) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    FILE* f = std::tmpfile();
    {
      BenchView view(f, terminal, [] { return 80; });
      view.WriteInBackground();
      view.Say("before");
      view.Bell();
      view.Say("after \a");
      ASSERT_TRUE(view.Drain(std::chrono::seconds(10)));
    }
    EXPECT_EQ(Captured(f), "before\n\aafter \\x07\n");
    std::fclose(f);
  }
}

}  // namespace

namespace {

// A detector that does not answer: a terminal counts the seconds after the
// state; piped, the state is said once, not once a second.
TEST(BenchView, HowLongADetectorHasBeenQuiet) {
  BenchRow row{"/dev/ttyACM0", "", "KorvexSolT", "12345", "voice 1/4", "not answering", 40, 0};
  row.quietSeconds = 12;
  const std::string line = BenchView::RowLine(row, 80);
  EXPECT_EQ(line.substr(line.size() - std::string("not answering (12 s)").size()), "not answering (12 s)") << line;
  EXPECT_NE(BenchView::RowLine(row, 40).find("not answering (12 s)"), std::string::npos);

  FILE* f = std::tmpfile();
  BenchView view(f, /*terminal=*/false, [] { return 80; });
  for (int quiet : {6, 7, 8}) {
    row.quietSeconds = quiet;
    view.Show(1, row);
  }
  EXPECT_EQ(Captured(f), "/dev/ttyACM0: not answering: voice 1/4 40%\n");
  std::fclose(f);
}

}  // namespace
