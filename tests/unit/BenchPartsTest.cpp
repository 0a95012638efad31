// The bench's pure parts: the range of serial numbers, the report's JSON line
// and CSV, and the units' message lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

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

TEST(UnitMessages, RoundTripKeepsEveryByteOfAValue) {
  for (const std::string value : {std::string("a\tb\nc=d"), std::string("Korvex\t\x1b[2J\r"),
                                  std::string("C:\\temp\\new"), std::string("\\t is no tab"),
                                  std::string("ends in \\"), std::string("nul\0inside", 11), std::string()}) {
    const std::string line = EncodeUnitMessage("end", {{"status", "5"}, {"reason", value}});
    EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    const UnitMessage m = ParseUnitMessage(line);
    EXPECT_EQ(m.kind, "end");
    EXPECT_EQ(m.Field("status"), "5");
    EXPECT_EQ(m.Field("reason"), value);
  }
  EXPECT_EQ(ParseUnitMessage("state\treason=a\\qb\\").Field("reason"), "a\\qb\\");  // a lone backslash is itself
  EXPECT_EQ(ParseUnitMessage("end").Field("missing"), "");
  EXPECT_EQ(ParseUnitMessage("serial?").kind, "serial?");
  EXPECT_EQ(ParseUnitMessage("").kind, "");
}

}  // namespace
