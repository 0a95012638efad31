// The bench's pure parts: the pool of serial numbers and what counts as given,
// the report's JSON line, the units' message lines, and the live view's output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/bench/BenchView.h"
#include "app/bench/SerialPool.h"
#include "app/bench/UnitMessages.h"
#include "app/bench/UnitRecord.h"

namespace {

TEST(SerialPool, RefusesRangesThatAreNotTwoFiveDigitNumbersInOrder) {
  for (const char* bad : {"", "20001", "2000-20005", "20001-2000", "20005-20001", "2000a-20005", "20001-20005-",
                          "20001--20005", " 20001-20005"}) {
    std::string why;
    EXPECT_FALSE(SerialPool::Parse(bad, why)) << bad;
    EXPECT_NE(why.find("--serials"), std::string::npos) << bad;
  }
}

TEST(SerialPool, GivesEachNumberOnceSkippingWhatTheRecordHolds) {
  std::string why;
  auto pool = SerialPool::Parse("00098-00103", why);
  ASSERT_TRUE(pool) << why;
  // A report line names 00099 (and an unrelated longer number), the journal 00101.
  pool->NoteGivenIn(R"({"device":"/dev/ttyACM0","serial":"00099","x":"123456"})"
                    "\n00101\r\n"
                    R"({"serial":"001000"})");
  EXPECT_EQ(pool->Left(), 4);
  EXPECT_EQ(pool->Take(), "00098");
  EXPECT_EQ(pool->Take(), "00100");
  EXPECT_EQ(pool->Take(), "00102");
  EXPECT_EQ(pool->Take(), "00103");
  EXPECT_EQ(pool->Take(), std::nullopt);
  EXPECT_EQ(pool->Left(), 0);
  EXPECT_EQ(pool->RangeText(), "00098-00103");
}

TEST(UnitRecord, IsOneLineOfJsonWhateverTheDeviceAndReasonHold) {
  UnitRecord r;
  r.began = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798902245123));
  r.ended = r.began + std::chrono::seconds(75);
  r.link = "serial";
  r.device = "/dev/odd \"name\"\\\t\x01\xe9";
  r.model = "KorvexSolT";
  r.serial = "20001";
  r.serialGiven = true;
  r.files = {{"voice", 6291456, "ab"}, {"serial number", 1031, "cd"}};
  r.status = 5;
  r.reason = "line one\nline two";
  EXPECT_EQ(ReportLine(r),
            R"({"began":"2027-01-02T15:04:05.123Z","ended":"2027-01-02T15:05:20.123Z","link":"serial",)"
            R"("device":"/dev/odd \"name\"\\\t\u0001\u00e9","model":"KorvexSolT","serial":"20001",)"
            R"("serial_given":true,"files":[{"kind":"voice","size":6291456,"sha256":"ab"},)"
            R"({"kind":"serial number","size":1031,"sha256":"cd"}],"result":"failed","status":5,)"
            R"("reason":"line one\nline two"})");
  r.ok = true;
  r.files.clear();
  EXPECT_NE(ReportLine(r).find(R"("files":[],"result":"ok")"), std::string::npos);
}

TEST(UnitMessages, RoundTripWithTabsAndBreaksFlattened) {
  const std::string line = EncodeUnitMessage("end", {{"status", "5"}, {"reason", "a\tb\nc=d"}});
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const UnitMessage m = ParseUnitMessage(line);
  EXPECT_EQ(m.kind, "end");
  EXPECT_EQ(m.Field("status"), "5");
  EXPECT_EQ(m.Field("reason"), "a b c=d");
  EXPECT_EQ(m.Field("missing"), "");
  EXPECT_EQ(ParseUnitMessage("serial?").kind, "serial?");
  EXPECT_EQ(ParseUnitMessage("").kind, "");
}

std::string Captured(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

TEST(BenchView, PipedItSaysEachStateAndEveryTenPercentOfAFile) {
  FILE* f = std::tmpfile();
  BenchView view(f, /*terminal=*/false, [] { return 80; });
  BenchRow row{"/dev/ttyACM0", "KorvexSolT", "12345", "", "connected"};
  view.Show(1, row);
  view.Show(1, row);  // no change: nothing said
  row.state = "loading";
  row.subject = "Voice file is updating";
  for (int p : {0, 3, 9, 10, 11, 25, 99, 100}) {
    row.percent = p;
    view.Show(1, row);
  }
  view.Say("/dev/ttyACM0: KorvexSolT 12345: Updating OK (4 files)");
  EXPECT_EQ(Captured(f),
            "/dev/ttyACM0: connected\n"
            "/dev/ttyACM0: loading: Voice file is updating 0%\n"
            "/dev/ttyACM0: loading: Voice file is updating 10%\n"
            "/dev/ttyACM0: loading: Voice file is updating 20%\n"
            "/dev/ttyACM0: loading: Voice file is updating 90%\n"
            "/dev/ttyACM0: loading: Voice file is updating 100%\n"
            "/dev/ttyACM0: KorvexSolT 12345: Updating OK (4 files)\n");
  std::fclose(f);
}

TEST(BenchView, OnATerminalTheLiveLinesAreRedrawnInPlaceBelowWhatWasSaid) {
  FILE* f = std::tmpfile();
  BenchView view(f, /*terminal=*/true, [] { return 80; });
  view.Show(1, {"/dev/ttyACM0", "KorvexSolT", "12345", "Voice file is updating", "loading", 42, 2048});
  view.Show(2, {"/dev/ttyACM1", "", "", "", "identifying", -1, 0});
  view.Tick();
  view.Say("/dev/ttyACM2: no detector: nothing answers");  // above the two live lines
  view.Close();
  const std::string row1 = BenchView::RowLine({"/dev/ttyACM0", "KorvexSolT", "12345", "Voice file is updating",
                                               "loading", 42, 2048},
                                              80);
  EXPECT_EQ(row1, "/dev/ttyACM0     KorvexSolT  12345 Voice           42% 2.0 KiB/s  loading");
  EXPECT_EQ(BenchView::RowLine({"/dev/ttyACM0", "KorvexSolT", "12345", "Voice status", "downloading", 7, 0}, 30),
            "/dev/ttyACM0     KorvexSolT  ");
  EXPECT_EQ(BenchView::RowLine({"/dev/ttyACM0", "KorvexSolT", "12345", "Voice status", "downloading", 7, 0}, 100),
            "/dev/ttyACM0     KorvexSolT  12345 Voice            7%            downloading");
  const std::string row2 = BenchView::RowLine({"/dev/ttyACM1", "", "", "", "identifying", -1, 0}, 80);
  EXPECT_EQ(Captured(f), row1 + "\033[K\n" + row2 + "\033[K\n" + "\r\033[2A\033[J" +
                             "/dev/ttyACM2: no detector: nothing answers\n" + row1 + "\033[K\n" + row2 +
                             "\033[K\n" + "\r\033[2A\033[J");
  std::fclose(f);
}

// More detectors than the window has lines: the live lines stay within the
// window (the cursor cannot go back above its top to redraw them), the rest
// counted on the last one.
TEST(BenchView, OnATerminalTheLiveLinesFitTheWindowsHeight) {
  for (const auto& [height, shownRows] : {std::pair{4, 2}, std::pair{2, 0}, std::pair{8, 6}, std::pair{0, 6}}) {
    SCOPED_TRACE(height);
    FILE* f = std::tmpfile();
    BenchView view(f, /*terminal=*/true, [] { return 80; }, [height = height] { return height; });
    std::string expected;
    for (int unit = 1; unit <= 6; ++unit) {
      const BenchRow row{"/dev/ttyACM" + std::to_string(unit), "KorvexSolT", "1234" + std::to_string(unit), "",
                         "connected"};
      view.Show(unit, row);
      if (unit <= shownRows) expected += BenchView::RowLine(row, 80) + "\033[K\n";
    }
    if (shownRows < 6) expected += "... and " + std::to_string(6 - shownRows) + " more in service\033[K\n";
    view.Tick();
    view.Close();
    const int lines = shownRows < 6 ? shownRows + 1 : 6;
    EXPECT_EQ(Captured(f), expected + "\r\033[" + std::to_string(lines) + "A\033[J");
    std::fclose(f);
  }
}

}  // namespace
