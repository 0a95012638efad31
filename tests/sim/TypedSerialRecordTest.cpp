// Numbers typed from detectors' labels (--serials ask) in the bench's record,
// on an SQLite file and on a real PostgreSQL server: a typed number is the
// unit's alone, refused in words when the record holds it for another unit,
// taken by one of two stations typing it at once, and waited for while the
// record is busy or away.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/bench/BenchLedger.h"
#include "app/start/Options.h"
#include "record/BenchRecord.h"
#include "record/RecordExport.h"
#include "record/SqliteDatabase.h"
#include "tests/sim/DriveRig.h"
#include "tests/sim/RecordCommand.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/RecordHelpers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

enum class Kind { Sqlite, Postgres };

// Unit "unit-a" of `station`, updated with the number `serial` typed from its label.
record::UnitRecord TypedUnit(const std::string& station, const std::string& serial) {
  record::UnitRecord u;
  u.key = "unit-a";
  u.station = station;
  u.serialGiven = u.serialReported = serial;
  u.serialTyped = true;
  u.files = {{"serial number", 1031, "ab"}};
  u.ok = true;
  return u;
}

class TypedSerialRecord : public ::testing::TestWithParam<Kind> {
 protected:
  // One server for the suite: each test starts on an empty database.
  static void TearDownTestSuite() { pg.reset(); }
  void SetUp() override {
    dir = testsupport::MakeScratchDir("typed-serial");
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    if (GetParam() == Kind::Sqlite) {
      target = dir + "/record.sqlite";
      return;
    }
    if (!pg && pgWhy.empty()) pg = testsupport::PostgresServer::Start(pgWhy);
    if (!pg) GTEST_SKIP() << "no PostgreSQL server for the test: " << pgWhy;
    setenv("PGPASSFILE", pg->PassFile().c_str(), 1);
    std::string out, error;
    ASSERT_TRUE(pg->Psql("DROP SCHEMA public CASCADE; CREATE SCHEMA public AUTHORIZATION bench;", out, error)) << error;
    target = pg->ConnInfo();
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<record::BenchRecord> Open() { return testsupport::OpenRecord(target); }
  static std::optional<record::SerialEntry> Entry(record::BenchRecord& r, const std::string& serial) {
    return testsupport::SerialEntryOf(r, serial);
  }
  std::unique_ptr<BenchLedger> Ledger(std::vector<std::string>& said) {
    Options options;
    options.bench = options.askSerials = true;
    options.record = target;
    options.station = "bench-1";
    auto ledger = std::make_unique<BenchLedger>([&said](const std::string& line) { said.push_back(line); });
    std::string error;
    EXPECT_TRUE(ledger->Open(options, error)) << error;
    return ledger;
  }

  static inline std::unique_ptr<testsupport::PostgresServer> pg;
  static inline std::string pgWhy;
  std::string dir, target;
};

TEST_P(TypedSerialRecord, ATypedNumberIsItsUnitsAloneAndNoPoolGivesIt) {
  auto r = Open();
  ASSERT_TRUE(r);
  std::optional<record::SerialEntry> held;
  ASSERT_FALSE(r->TakeTyped("20003", "s1", "unit-a", held));
  EXPECT_FALSE(held);
  auto entry = Entry(*r, "20003");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->state + " " + entry->source + " " + entry->unitKey, "reserved typed unit-a");
  // Typed again for the same unit (its first answer was lost): its own.
  ASSERT_FALSE(r->TakeTyped("20003", "s1", "unit-a", held));
  EXPECT_FALSE(held);
  ASSERT_FALSE(r->TakeTyped("20003", "s2", "unit-b", held));
  ASSERT_TRUE(held);
  EXPECT_EQ(record::HeldWords(*held), "20003 is already in the record: typed for a unit on station s1 at " + entry->at);
  for (const char* expected : {"20001", "20002", "20004"}) {
    std::optional<std::string> serial;
    ASSERT_FALSE(r->GiveSerial({20001, 20005}, "s1", std::string("pool-") + expected, serial));
    EXPECT_EQ(serial, expected);
  }
  // The unit's record says the number was typed; so do the export and the
  // number's state.
  const record::UnitRecord u = TypedUnit("s1", "20003");
  ASSERT_FALSE(r->FinishUnit(u));
  std::vector<record::UnitRecord> units;
  ASSERT_FALSE(r->Units("20003", std::nullopt, units));
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(units[0].serialTyped);
  EXPECT_NE(record::ReportLine(units[0]).find(R"("serial":"20003","serial_given":true)"), std::string::npos);
  EXPECT_NE(record::ReportLine(units[0]).find(R"("serial_source":"typed"})"), std::string::npos);
  EXPECT_EQ(record::CsvLine(units[0]).substr(record::CsvLine(units[0]).size() - 8), ",\"typed\"");
  entry = Entry(*r, "20003");
  EXPECT_EQ(entry->state + " " + entry->source, "confirmed typed");
}

// Whatever holds a number, a unit typing it is refused in words that name
// it, and the record is left as it was.
TEST_P(TypedSerialRecord, ANumberTheRecordHoldsForAnotherIsRefusedInWords) {
  auto r = Open();
  ASSERT_TRUE(r);
  std::optional<std::string> given;
  ASSERT_FALSE(r->GiveSerial({20001, 20001}, "s1", "unit-x", given));
  ASSERT_FALSE(r->NoteSeen("20002", "s2", "unit-y"));
  ASSERT_FALSE(r->NoteHandedOut("20003", "imported"));
  const std::pair<const char*, std::string> rows[] = {
      {"20001", "given to a unit on station s1 at "},
      {"20002", "carried by a detector served on station s2 at "},
      {"20003", "handed out on station imported at "},
  };
  for (const auto& [serial, words] : rows) {
    const auto before = Entry(*r, serial);
    ASSERT_TRUE(before) << serial;
    std::optional<record::SerialEntry> held;
    ASSERT_FALSE(r->TakeTyped(serial, "s3", "unit-z", held));
    ASSERT_TRUE(held) << serial;
    EXPECT_EQ(record::HeldWords(*held), std::string(serial) + " is already in the record: " + words + before->at);
    const auto after = Entry(*r, serial);
    EXPECT_EQ(after->state + after->source + after->unitKey + after->at,
              before->state + before->source + before->unitKey + before->at);
  }
}

// Two stations typing the same number at the same instant, each on its own
// connection: one takes it, the other is told that one holds it.
TEST_P(TypedSerialRecord, OfTwoStationsTypingOneNumberAtOnceOneTakesIt) {
  std::unique_ptr<record::BenchRecord> stations[2] = {Open(), Open()};
  ASSERT_TRUE(stations[0] && stations[1]);
  for (int round = 0; round < 20; ++round) {
    const std::string serial = record::SerialText(30000 + round);
    std::atomic<int> ready{0};
    std::optional<record::SerialEntry> held[2];
    record::DbError errors[2];
    std::thread typing[2];
    for (int s = 0; s < 2; ++s)
      typing[s] = std::thread([&, s] {
        ++ready;
        while (ready < 2) std::this_thread::yield();
        // Busy is the other's transaction: the bench asks again, as here.
        for (int tries = 0; tries < 100; ++tries) {
          errors[s] = stations[s]->TakeTyped(serial, "station-" + std::to_string(s),
                                             "unit-" + std::to_string(s) + "-" + serial, held[s]);
          if (errors[s].kind != record::DbFailure::Busy) break;
        }
      });
    for (auto& t : typing) t.join();
    ASSERT_FALSE(errors[0] || errors[1]) << record::FailureWords(errors[0]) << record::FailureWords(errors[1]);
    ASSERT_NE(held[0].has_value(), held[1].has_value()) << "round " << round;
    const int winner = held[0] ? 1 : 0;
    EXPECT_EQ(held[1 - winner]->unitKey, "unit-" + std::to_string(winner) + "-" + serial);
    EXPECT_EQ(Entry(*stations[0], serial)->station, "station-" + std::to_string(winner));
  }
}

TEST_P(TypedSerialRecord, TheLedgerGivesATypedNumberOnceItIsCommitted) {
  std::vector<std::string> said;
  auto ledger = Ledger(said);
  std::string words;
  EXPECT_EQ(ledger->TakeTypedSerial("unit-a", "12a45", words), BenchLedger::Answer::Refused);
  EXPECT_EQ(words, "12a45 is not a five-digit serial number: type the five digits on its label");
  ASSERT_EQ(ledger->TakeTypedSerial("unit-a", "20007", words), BenchLedger::Answer::Given) << words;
  auto r = Open();
  EXPECT_EQ(Entry(*r, "20007")->unitKey, "unit-a") << "committed before it is given";
  ASSERT_EQ(ledger->TakeTypedSerial("unit-b", "20007", words), BenchLedger::Answer::Refused);
  EXPECT_EQ(words, "20007 is already in the record: typed for a unit on station bench-1 at " + Entry(*r, "20007")->at);
  EXPECT_EQ(ledger->TakeTypedSerial("unit-a", "20007", words), BenchLedger::Answer::Given) << words;
  EXPECT_FALSE(ledger->HasPool());
  std::string serial;
  EXPECT_EQ(ledger->GiveSerial("unit-c", serial, words), BenchLedger::Answer::Refused);
}

// While the record cannot be written (locked by another program, or a shared
// database away) a typed number waits: nothing is given, and the number
// carried by a detector meanwhile is in the record before any typed number.
TEST_P(TypedSerialRecord, WhileTheRecordCannotBeWrittenATypedNumberWaits) {
  std::vector<std::string> said;
  auto ledger = Ledger(said);
  std::string words, error;
  if (GetParam() == Kind::Postgres) {
    ASSERT_TRUE(pg->Stop(error)) << error;
    EXPECT_EQ(ledger->TakeTypedSerial("unit-a", "20001", words), BenchLedger::Answer::Wait);
    EXPECT_EQ(words.rfind("the record cannot take the number 20001: the database cannot be reached", 0), 0u) << words;
    ASSERT_TRUE(pg->Restart(error)) << error;
    EXPECT_FALSE(Entry(*Open(), "20001"));
    return;
  }
  auto lock = record::OpenSqliteDatabase(target, 100, error);
  ASSERT_TRUE(lock) << error;
  ASSERT_FALSE(lock->Begin());
  EXPECT_EQ(ledger->TakeTypedSerial("unit-a", "20001", words), BenchLedger::Answer::Wait);
  EXPECT_EQ(words.rfind("the record cannot take the number 20001: it is locked by another program", 0), 0u) << words;
  ledger->NoteSeen("20002", "unit-c", "/dev/ttyACM1");
  EXPECT_EQ(ledger->TakeTypedSerial("unit-b", "20002", words), BenchLedger::Answer::Wait);
  EXPECT_EQ(words.rfind("the record cannot note the number 20002 that a detector carries", 0), 0u) << words;
  lock->Rollback();
  EXPECT_EQ(ledger->TakeTypedSerial("unit-b", "20002", words), BenchLedger::Answer::Refused);
  EXPECT_EQ(words.rfind("20002 is already in the record: carried by a detector served on station bench-1 at ", 0), 0u)
      << words;
  EXPECT_EQ(ledger->TakeTypedSerial("unit-a", "20001", words), BenchLedger::Answer::Given) << words;
}

INSTANTIATE_TEST_SUITE_P(Records, TypedSerialRecord, testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::Sqlite ? "Sqlite" : "Postgres";
                         });

// The record's commands say which numbers were typed: --history of the
// number and of its unit, the CSV's last column and the JSON line's last key.
// (They read either kind of record alike.)
TEST(TypedSerialCommands, TheRecordsCommandsShowANumberTyped) {
  const std::string dir = testsupport::MakeScratchDir("typed-serial-commands"), target = dir + "/record.sqlite";
  {
    std::string error;
    auto r = record::BenchRecord::Open(target, error);
    ASSERT_TRUE(r) << error;
    std::optional<record::SerialEntry> held;
    ASSERT_FALSE(r->TakeTyped("20003", "bench-7", "unit-a", held));
    record::UnitRecord u = TypedUnit("bench-7", "20003");
    u.device = "/dev/ttyACM3";
    u.model = "KorvexSolT";
    ASSERT_FALSE(r->FinishUnit(u));
  }
  auto command = [&](const std::vector<std::string>& args) { return recordtest::RecordCommand(target, args); };
  const std::string history = command({"--history", "20003"});
  EXPECT_EQ(history.rfind("20003: confirmed, typed (station bench-7, ", 0), 0u) << history;
  EXPECT_NE(history.find("  KorvexSolT  serial 20003 (typed)  Updating OK (1 files)"), std::string::npos) << history;
  const std::string csv = command({"--export", "csv"});
  EXPECT_NE(csv.find(",serial_source\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"typed\"\r\n"), std::string::npos) << csv;
  EXPECT_NE(command({"--export", "jsonl"}).find(R"(,"serial_source":"typed"})"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
