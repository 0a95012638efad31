// The bench's pure parts: the range of serial numbers, the report's JSON line
// and CSV, the units' message lines, and the live view's output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/bench/BenchView.h"
#include "app/bench/SerialRange.h"
#include "app/bench/UnitMessages.h"
#include "record/RecordExport.h"

namespace {

TEST(SerialRange, RefusesRangesThatAreNotTwoFiveDigitNumbersInOrder) {
  for (const char* bad : {"", "20001", "2000-20005", "20001-2000", "20005-20001", "2000a-20005", "20001-20005-",
                          "20001--20005", " 20001-20005"}) {
    std::string why;
    EXPECT_FALSE(ParseSerialRange(bad, why)) << bad;
    EXPECT_NE(why.find("--serials"), std::string::npos) << bad;
  }
  std::string why;
  auto range = ParseSerialRange("00098-00103", why);
  ASSERT_TRUE(range) << why;
  EXPECT_EQ(range->Text(), "00098-00103");
}

TEST(UnitRecord, IsOneLineOfJsonWhateverTheDeviceAndReasonHold) {
  record::UnitRecord r;
  r.began = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798902245123));
  r.ended = r.began + std::chrono::seconds(75);
  r.link = "serial";
  r.device = "/dev/odd \"name\"\\\t\x01\xe9";
  r.model = "KorvexSolT";
  r.serialGiven = "20001";
  r.serialReported = "20001";
  r.station = "bench-2";
  r.version = "2.8.0";
  r.files = {{"voice", 6291456, "ab"}, {"serial number", 1031, "cd"}};
  r.status = 5;
  r.reason = "line one\nline two";
  EXPECT_EQ(record::ReportLine(r),
            R"({"began":"2027-01-02T15:04:05.123Z","ended":"2027-01-02T15:05:20.123Z","link":"serial",)"
            R"("device":"/dev/odd \"name\"\\\t\u0001\u00e9","model":"KorvexSolT","serial":"20001",)"
            R"("serial_given":true,"files":[{"kind":"voice","size":6291456,"sha256":"ab"},)"
            R"({"kind":"serial number","size":1031,"sha256":"cd"}],"result":"failed","status":5,)"
            R"("reason":"line one\nline two","station":"bench-2","version":"2.8.0","usb_path":"",)"
            R"("serial_came":"","serial_reported":"20001","serial_source":"pool"})");
  r.ok = true;
  r.files.clear();
  EXPECT_NE(record::ReportLine(r).find(R"("files":[],"result":"ok")"), std::string::npos);
}

TEST(UnitRecord, CsvKeepsEveryCellOneCellAndNoCellAFormula) {
  record::UnitRecord r;
  r.device = "/dev/ttyACM0";
  r.model = "=HYPERLINK(\"x\")";
  r.reason = "a, \"quoted\"\nreason";
  r.station = "\t=1+2";
  const std::string line = record::CsvLine(r);
  EXPECT_NE(line.find("\"'\t=1+2\""), std::string::npos) << line;
  EXPECT_NE(line.find(R"cell("'=HYPERLINK(""x"")")cell"), std::string::npos) << line;
  EXPECT_NE(line.find("\"a, \"\"quoted\"\"\nreason\""), std::string::npos) << line;
  // As many cells as the header names.
  int cells = 1, headerCells = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) ++cells;
  }
  for (char c : record::CsvHeader()) headerCells += c == ',';
  EXPECT_EQ(cells, headerCells);
}

TEST(UnitRecord, TimesReadBackAsWritten) {
  std::chrono::system_clock::time_point t;
  ASSERT_TRUE(record::ParseIsoTime("2027-01-02T15:04:05.123Z", t));
  EXPECT_EQ(record::IsoTime(t), "2027-01-02T15:04:05.123Z");
  ASSERT_TRUE(record::ParseIsoTime("2027-01-02", t));
  EXPECT_EQ(record::IsoTime(t), "2027-01-02T00:00:00.000Z");
  for (const char* bad : {"", "2027-13-01", "2027-02-30", "2027-01-02T15:04:05Z", "2027-01-02 ", "yesterday",
                          "2999-01-01", "1969-12-31"})
    EXPECT_FALSE(record::ParseIsoTime(bad, t)) << bad;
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
  BenchRow row{"/dev/ttyACM0", "", "KorvexSolT", "12345", "", "connected"};
  view.Show(1, row);
  view.Show(1, row);  // no change: nothing said
  row.state = "loading";
  row.file = "Voice";
  for (int p : {0, 3, 9, 10, 11, 25, 99, 100}) {
    row.percent = p;
    view.Show(1, row);
  }
  view.Say("/dev/ttyACM0: KorvexSolT 12345: Updating OK (4 files)");
  EXPECT_EQ(Captured(f),
            "/dev/ttyACM0: connected\n"
            "/dev/ttyACM0: loading: Voice 0%\n"
            "/dev/ttyACM0: loading: Voice 10%\n"
            "/dev/ttyACM0: loading: Voice 20%\n"
            "/dev/ttyACM0: loading: Voice 90%\n"
            "/dev/ttyACM0: loading: Voice 100%\n"
            "/dev/ttyACM0: KorvexSolT 12345: Updating OK (4 files)\n");
  std::fclose(f);
}

TEST(BenchView, OnATerminalTheLiveLinesAreRedrawnInPlaceBelowWhatWasSaid) {
  FILE* f = std::tmpfile();
  BenchView view(f, /*terminal=*/true, [] { return 80; });
  view.Show(1, {"/dev/ttyACM0", "", "KorvexSolT", "12345", "Voice", "loading", 42, 2048});
  view.Show(2, {"/dev/ttyACM1", "", "", "", "", "identifying", -1, 0});
  view.Tick();
  view.Say("/dev/ttyACM2: no detector: nothing answers");  // above the two live lines
  view.Close();
  const std::string row1 = BenchView::RowLine({"/dev/ttyACM0", "", "KorvexSolT", "12345", "Voice", "loading", 42, 2048},
                                              80);
  EXPECT_EQ(row1, "/dev/ttyACM0     KorvexSolT  12345 Voice           42% 2.0 KiB/s  loading");
  EXPECT_EQ(BenchView::RowLine({"/dev/ttyACM0", "", "KorvexSolT", "12345", "Voice", "downloading", 7, 0}, 30),
            "/dev/ttyACM0     KorvexSolT  ");
  EXPECT_EQ(BenchView::RowLine({"/dev/ttyACM0", "", "KorvexSolT", "12345", "Voice", "downloading", 7, 0}, 100),
            "/dev/ttyACM0     KorvexSolT  12345 Voice            7%            downloading");
  const std::string row2 = BenchView::RowLine({"/dev/ttyACM1", "", "", "", "", "identifying", -1, 0}, 80);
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
      const BenchRow row{"/dev/ttyACM" + std::to_string(unit), "", "KorvexSolT", "1234" + std::to_string(unit), "",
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
