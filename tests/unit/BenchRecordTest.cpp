// The bench's record on an SQLite file of the test's own: the pool's lowest
// free number, a unit recorded once however often it is delivered, the
// schema's version, and a report of an earlier bench taken in whatever valid
// JSON spelling it has.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/bench/ReportImport.h"
#include "record/BenchRecord.h"
#include "record/RecordExport.h"
#include "tests/support/RecordHelpers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Takes a record of this version back to how version 2 made it.
const std::string kBackToVersion2 =
    "ALTER TABLE units DROP COLUMN serial_source; ALTER TABLE serials DROP COLUMN source;";

class BenchRecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("bench-record-file");
    path = dir + "/record.sqlite";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::unique_ptr<record::BenchRecord> Open() { return testsupport::OpenRecord(path); }
  static std::string State(record::BenchRecord& r, const std::string& serial) {
    return testsupport::SerialStateOf(r, serial);
  }
  std::string dir, path;
};

TEST_F(BenchRecordFile, GivesTheLowestNumberHeldInNoStateAndNeverOneTwice) {
  auto r = Open();
  ASSERT_TRUE(r);
  const record::SerialRange range{98, 103};
  ASSERT_FALSE(r->NoteSeen("00099", "s", "carrier"));
  ASSERT_FALSE(r->NoteHandedOut("00101", "s"));
  std::vector<std::string> given;
  for (int i = 0; i < 5; ++i) {
    std::optional<std::string> serial;
    ASSERT_FALSE(r->GiveSerial(range, "s", "unit-" + std::to_string(i), serial));
    if (serial) given.push_back(*serial);
  }
  EXPECT_EQ(given, (std::vector<std::string>{"00098", "00100", "00102", "00103"}));
  int left = -1;
  ASSERT_FALSE(r->Left(range, left));
  EXPECT_EQ(left, 0);
  // Reopened, the record holds what it held.
  r.reset();
  auto again = Open();
  EXPECT_EQ(State(*again, "00098"), "reserved");
  EXPECT_EQ(State(*again, "00099"), "seen");
}

// Several benches starting at the same moment on a record nobody made yet:
// each opens it (one makes the tables, the others wait their turn).
TEST_F(BenchRecordFile, BenchesOpeningANewRecordAtOnceAllOpenIt) {
  for (int round = 0; round < 5; ++round) {
    fs::remove(path);
    std::atomic<int> ready{0};
    std::vector<std::string> errors(8);
    std::vector<std::thread> benches;
    for (size_t i = 0; i < errors.size(); ++i)
      benches.emplace_back([&, i] {
        ++ready;
        while (ready < static_cast<int>(errors.size())) std::this_thread::yield();
        std::string error;
        if (!record::BenchRecord::Open(path, error)) errors[i] = error.empty() ? "failed" : error;
      });
    for (auto& b : benches) b.join();
    for (const auto& e : errors) EXPECT_EQ(e, "") << "round " << round;
  }
}

TEST_F(BenchRecordFile, AUnitDeliveredTwiceIsRecordedOnceWithWhatBecameOfItsNumber) {
  auto r = Open();
  ASSERT_TRUE(r);
  std::optional<std::string> serial;
  ASSERT_FALSE(r->GiveSerial({20001, 20009}, "s", "unit-1", serial));
  ASSERT_EQ(serial, "20001");
  record::UnitRecord u;
  u.key = "unit-1";
  u.station = "s";
  u.device = "/dev/ttyACM0";
  u.serialGiven = "20001";
  u.serialReported = "20005";  // it reported another number of the range
  u.files = {{"serial number", 1031, "ab"}};
  ASSERT_FALSE(r->FinishUnit(u));
  ASSERT_FALSE(r->FinishUnit(u));
  std::vector<record::UnitRecord> units;
  ASSERT_FALSE(r->Units("20005", std::nullopt, units));
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].files.size(), 1u);
  EXPECT_EQ(State(*r, "20001"), "void");
  EXPECT_EQ(State(*r, "20005"), "seen");
  ASSERT_FALSE(r->GiveSerial({20001, 20009}, "s", "unit-2", serial));
  EXPECT_EQ(serial, "20002");
}

// A record deleted, or another file put at its name, is no longer the one
// the bench opened: it says so before anything more is written.
TEST_F(BenchRecordFile, ARecordDeletedOrReplacedIsNoticed) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    fs::remove(path);
    auto r = Open();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->StillTheSame());
    fs::remove(path);
    if (replaced) std::ofstream(path) << "";
    const record::DbError e = r->StillTheSame();
    EXPECT_EQ(e.kind, record::DbFailure::Replaced);
    EXPECT_NE(record::FailureWords(e).find("it was deleted or replaced while the bench ran"), std::string::npos);
  }
}

TEST_F(BenchRecordFile, ARecordOfANewerSchemaIsRefusedInWordsAndLeftAlone) {
  ASSERT_TRUE(Open());
  {
    auto r = Open();
    std::optional<std::string> serial;
    ASSERT_FALSE(r->GiveSerial({1, 5}, "s", "u", serial));
  }
  // A later updater took the tables forward.
  std::string error;
  {
    auto raw = record::BenchRecord::Open(path, error);
    ASSERT_TRUE(raw);
  }
  ASSERT_EQ(std::system(("sqlite3 '" + path + "' 'UPDATE korvex_schema SET version = 99'").c_str()), 0);
  EXPECT_FALSE(record::BenchRecord::Open(path, error));
  EXPECT_NE(error.find("schema version 99, newer than this updater knows (3)"), std::string::npos) << error;
  ASSERT_EQ(std::system(("sqlite3 '" + path + "' 'UPDATE korvex_schema SET version = 3'").c_str()), 0);
  auto r = Open();
  ASSERT_TRUE(r);
  EXPECT_EQ(State(*r, "00001"), "reserved");
}

// A record of the first version (no id of its own) is taken forward: it keeps
// every number and gets an id, which it keeps from then on.
TEST_F(BenchRecordFile, ARecordOfTheFirstVersionIsTakenForwardKeepingEverything) {
  {
    auto r = Open();
    std::optional<std::string> serial;
    ASSERT_FALSE(r->GiveSerial({1, 5}, "s", "u", serial));
  }
  ASSERT_EQ(std::system(("sqlite3 '" + path + "' 'DROP TABLE korvex_record; " + kBackToVersion2 +
                         " UPDATE korvex_schema SET version = 1'")
                            .c_str()),
            0);
  auto r = Open();
  ASSERT_TRUE(r);
  EXPECT_EQ(State(*r, "00001"), "reserved");
  EXPECT_EQ(r->Id().size(), 32u);
  const std::string id = r->Id();
  r.reset();
  EXPECT_EQ(Open()->Id(), id);
}

// A record of the second version (no word of how a number was chosen) is
// taken forward: its numbers handed out and the units given them came from a
// pool, those it saw from detectors.
TEST_F(BenchRecordFile, ARecordOfTheSecondVersionIsTakenForwardWithItsNumbersFromAPool) {
  {
    auto r = Open();
    std::optional<std::string> serial;
    ASSERT_FALSE(r->GiveSerial({20001, 20005}, "s", "unit-1", serial));
    ASSERT_FALSE(r->NoteSeen("11111", "s", "unit-2"));
    record::UnitRecord u;
    u.key = "unit-1";
    u.station = "s";
    u.serialGiven = "20001";
    u.serialReported = "20001";
    u.files = {{"serial number", 1031, "ab"}};
    u.ok = true;
    ASSERT_FALSE(r->FinishUnit(u));
    u.key = "unit-2";
    u.serialGiven = u.serialReported = "";
    u.serialCame = "11111";
    ASSERT_FALSE(r->FinishUnit(u));
  }
  ASSERT_EQ(std::system(
                ("sqlite3 '" + path + "' '" + kBackToVersion2 + " UPDATE korvex_schema SET version = 2'").c_str()),
            0);
  auto r = Open();
  ASSERT_TRUE(r);
  std::optional<record::SerialEntry> given, seen;
  ASSERT_FALSE(r->Serial("20001", given));
  ASSERT_FALSE(r->Serial("11111", seen));
  ASSERT_TRUE(given && seen);
  EXPECT_EQ(given->state + " " + given->source, "confirmed pool");
  EXPECT_EQ(seen->state + " " + seen->source, "seen detector");
  std::vector<record::UnitRecord> units;
  ASSERT_FALSE(r->Units("", std::nullopt, units));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].SerialSource(), "pool");
  EXPECT_EQ(units[1].SerialSource(), "");
  std::string out;
  ASSERT_EQ(
      std::system(
          ("sqlite3 '" + path + "' 'SELECT serial_source FROM units ORDER BY id' > '" + dir + "/sources'").c_str()),
      0);
  std::ifstream in(dir + "/sources");
  std::getline(in, out, '\0');
  EXPECT_EQ(out, "pool\n\n");
}

// A station's outbox is never taken for a record, nor a record for an outbox.
TEST_F(BenchRecordFile, AnOutboxIsNoRecord) {
  std::string error;
  ASSERT_TRUE(record::BenchRecord::Open(path, error, record::RecordKind::Outbox)) << error;
  EXPECT_FALSE(record::BenchRecord::Open(path, error));
  EXPECT_NE(error.find("is a station's outbox, not a record"), std::string::npos) << error;
  const std::string other = dir + "/other.sqlite";
  ASSERT_TRUE(record::BenchRecord::Open(other, error)) << error;
  EXPECT_FALSE(record::BenchRecord::Open(other, error, record::RecordKind::Outbox));
}

// The report of an earlier bench, as jq pretty-prints it, with a number
// instead of a string and a \u escape, and a line a power cut left cut: every
// number it names counts as given; the cut line is named.
TEST_F(BenchRecordFile, ImportsAReportInAnyValidJsonSpelling) {
  const std::string report = dir + "/old.jsonl";
  std::ofstream(report) << "{\n  \"began\": \"2027-01-02T15:04:05.123Z\",\n  \"ended\": \"2027-01-02T15:05:05.123Z\",\n"
                           "  \"device\": \"/dev/ttyACM0\",\n  \"serial\": 20001,\n  \"serial_given\": true,\n"
                           "  \"result\": \"ok\",\n  \"files\": [{\"kind\": \"serial number\", \"size\": 1031}]\n}\n"
                        << R"({"began":"2027-01-02T16:00:00.000Z","ended":"2027-01-02T16:01:00.000Z",)"
                        << R"("device":"/dev/ttyACM1","serial":"\u0032\u0030003","serial_given":false,"result":"ok"})"
                        << "\n"
                        << R"({"began":"2027-01-02T17:00:00.000Z","device":"/dev/ttyACM2","serial":"200)"
                        << "\n"
                        << R"({"began":"2027-01-02T18:00:00.000Z","ended":"2027-01-02T18:01:00.000Z","serial":"00098"})"
                        << "\n";
  std::ofstream(report + ".serials") << "20004\n2000x\n";
  auto r = Open();
  ASSERT_TRUE(r);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(ImportReport(*r, report, "korvex-updater-cli"), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Imported 3 units and 1 number of the journal"), std::string::npos) << out;
  EXPECT_NE(err.find(report + " line 11: not taken in"), std::string::npos) << err;
  EXPECT_NE(err.find(report + ".serials line 2: not taken in: '2000x' is not a five-digit number"), std::string::npos)
      << err;
  EXPECT_EQ(State(*r, "20001"), "confirmed");
  EXPECT_EQ(State(*r, "20003"), "seen");
  EXPECT_EQ(State(*r, "20004"), "reserved");
  EXPECT_EQ(State(*r, "00098"), "seen");
  // Taken in twice, it is one record.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ImportReport(*r, report, "korvex-updater-cli");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  std::vector<record::UnitRecord> units;
  ASSERT_FALSE(r->Units("", std::nullopt, units));
  EXPECT_EQ(units.size(), 3u);
  std::optional<std::string> serial;
  ASSERT_FALSE(r->GiveSerial({20001, 20009}, "s", "u", serial));
  EXPECT_EQ(serial, "20002");
}

// Every number an entry names counts, whatever field it is in; a number
// field that holds no number is named, not passed over.
TEST_F(BenchRecordFile, ImportsEveryNumberAnEntryNames) {
  const std::string report = dir + "/odd.jsonl";
  const std::string times = R"("began":"2027-01-02T15:04:05.123Z","ended":"2027-01-02T15:05:05.123Z",)";
  std::ofstream(report) << "{" << times << R"("serial":"20001","serial_given":false,"serial_came":"20002"})"
                        << "\n"
                        << "{" << times << R"("serial":"20003","serial_given":true,"serial_came":"20004"})"
                        << "\n"
                        << "{" << times << R"("serial":"20005","serial_reported":"2 0 0 6"})"
                        << "\n";
  auto r = Open();
  ASSERT_TRUE(r);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ImportReport(*r, report, "korvex-updater-cli"), 1);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(report + " line 3: not taken in: its serial_reported '2 0 0 6' is not five digits"),
            std::string::npos)
      << err;
  // The refused entry's good number counts all the same.
  for (const char* seen : {"20001", "20002", "20004", "20005"}) EXPECT_EQ(State(*r, seen), "seen") << seen;
  EXPECT_EQ(State(*r, "20003"), "void");
}

// A report's entry keeps how its number was chosen: typed from the label, or
// (a report of the benches before that word) from the pool.
TEST(ReportEntry, KeepsANumberTypedAsTyped) {
  const std::string times = R"("began":"2027-01-02T15:04:05.123Z","ended":"2027-01-02T15:05:05.123Z",)";
  const std::pair<std::string, const char*> rows[] = {
      {R"("serial":"20001","serial_given":true,"serial_source":"typed")", "typed"},
      {R"("serial":"20001","serial_given":true)", "pool"},
      {R"("serial":"20001","serial_given":false,"serial_source":"typed")", ""},
  };
  for (const auto& [fields, source] : rows) {
    record::UnitRecord u;
    std::vector<std::string> others;
    std::string why;
    ASSERT_TRUE(UnitFromReportEntry("{" + times + fields + "}", u, others, why)) << why;
    EXPECT_EQ(u.SerialSource(), source) << fields;
  }
}

}  // namespace
