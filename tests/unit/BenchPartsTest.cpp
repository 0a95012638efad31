// The bench's pure parts: the range of serial numbers, the report's JSON line
// and CSV, and the units' message lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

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
            R"("device":"/dev/odd \"name\"\\\t\u0001)"
            "\xC3\xA9"
            R"(","model":"KorvexSolT","serial":"20001",)"
            R"("serial_given":true,"files":[{"kind":"voice","size":6291456,"sha256":"ab"},)"
            R"({"kind":"serial number","size":1031,"sha256":"cd"}],"result":"failed","status":5,)"
            R"("reason":"line one\nline two","station":"bench-2","version":"2.8.0","usb_path":"",)"
            R"("serial_came":"","serial_reported":"20001","serial_source":"pool"})");
  r.ok = true;
  r.files.clear();
  EXPECT_NE(record::ReportLine(r).find(R"("files":[],"result":"ok")"), std::string::npos);
}

// A name in UTF-8 (a station named in its own language, a model's sign) goes
// out as the same UTF-8, and reads back as it was given.
TEST(UnitRecord, JsonLineKeepsUtf8AsUtf8) {
  record::UnitRecord r;
  r.model = "KorvexSol \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA1";
  r.station = "\xD0\xA1\xD1\x82\xD0\xB5\xD0\xBD\xD0\xB4-2";
  r.files = {{"voice \xE2\x84\x96 1", 10, "ab"}};
  const std::string line = record::ReportLine(r);
  EXPECT_NE(line.find("\"model\":\"" + r.model + "\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"station\":\"" + r.station + "\""), std::string::npos) << line;
  const auto read = nlohmann::json::parse(line);
  EXPECT_EQ(read.at("model").get<std::string>(), r.model);
  EXPECT_EQ(read.at("station").get<std::string>(), r.station);
  EXPECT_EQ(read.at("files").at(0).at("kind").get<std::string>(), r.files[0].kind);
}

// Bytes that are no UTF-8 (a device name is whatever the system holds) still
// give a line of valid JSON, each such byte read as Latin-1 and the UTF-8
// around it kept.
TEST(UnitRecord, JsonLineTakesBytesThatAreNoUtf8AsLatin1) {
  const std::pair<const char*, const char*> cases[] = {
      {"caf\xE9", "caf\xC3\xA9"},        // Latin-1 text
      {"\x80x", "\xC2\x80x"},            // a continuation byte alone
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},  // a character cut short
      {"\xE2\x82"
       "a",
       "\xC3\xA2\xC2\x82"
       "a"},                                                         // ... and one ended by ASCII
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                              // an overlong '/'
      {"\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},                  // an overlong '/' in three
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                  // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},      // past U+10FFFF
      {"\xFF\xFE", "\xC3\xBF\xC3\xBE"},                              // never in UTF-8
      {"\xC3\xA9\xE9\xE2\x82\xAC", "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},  // between good characters
  };
  for (const auto& [given, read] : cases) {
    record::UnitRecord r;
    r.device = given;
    r.reason = std::string("no reply: ") + given;
    std::string line;
    ASSERT_NO_THROW(line = record::ReportLine(r)) << given;
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(line)) << line;  // strict about UTF-8
    EXPECT_EQ(json.at("device").get<std::string>(), read) << line;
    EXPECT_EQ(json.at("reason").get<std::string>(), std::string("no reply: ") + read) << line;
  }
}

// The ASCII controls and DEL keep the escapes the report has always written:
// a script comparing reports as text must find them unchanged.
TEST(UnitRecord, JsonLineWritesAsciiControlsAsBefore) {
  const std::pair<std::string, const char*> cases[] = {
      {"a\x08z", R"(a\u0008z)"},  // backspace
      {"a\x0Cz", R"(a\u000cz)"},  // form feed
      {"a\x7Fz", R"(a\u007fz)"},  // DEL
      {"a\x01\x1Fz", R"(a\u0001\u001fz)"},
      {std::string("a\0z", 3), R"(a\u0000z)"},
      {"a\n\r\tz", R"(a\n\r\tz)"},
      {"\\b \\f \\\x08", R"(\\b \\f \\\u0008)"},  // a backslash before b or f is the text's own
      {"\"\x7F\"", R"(\"\u007f\")"},
  };
  for (const auto& [given, written] : cases) {
    record::UnitRecord r;
    r.reason = given;
    const std::string line = record::ReportLine(r);
    EXPECT_NE(line.find(std::string("\"reason\":\"") + written + "\""), std::string::npos) << line;
    EXPECT_EQ(nlohmann::json::parse(line).at("reason").get<std::string>(), given) << line;
  }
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
  for (const char* bad :
       {"", "2027-13-01", "2027-02-30", "2027-01-02T15:04:05Z", "2027-01-02 ", "yesterday", "2999-01-01", "1969-12-31"})
    EXPECT_FALSE(record::ParseIsoTime(bad, t)) << bad;
}

TEST(UnitMessages, RoundTripKeepsEveryByteOfAValue) {
  for (const std::string value :
       {std::string("a\tb\nc=d"), std::string("Korvex\t\x1b[2J\r"), std::string("C:\\temp\\new"),
        std::string("\\t is no tab"), std::string("ends in \\"), std::string("nul\0inside", 11), std::string()}) {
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
