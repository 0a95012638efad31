// The bench's record under the faults a shop meets: a disk that fills up, a
// volume that turns read-only, a record locked by another program or replaced
// under the bench, a shared database that goes away and comes back, the bench
// killed between the steps of giving a number, a detector that reports another
// number, and two stations drawing from one pool. In each: no number is ever
// given twice, no finished unit's record is lost, and a run that could not
// record one does not end with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "core/BuildSettings.h"
#include "record/BenchRecord.h"
#include "tests/sim/DriveRig.h"
#include "tests/sim/RecordCommand.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/Process.h"
#include "tests/support/RecordHelpers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A small file system of the test's own (root only: CI runs the tests as root).
class SmallVolume {
 public:
  explicit SmallVolume(const std::string& at) : m_at(at) {
    fs::create_directories(at);
    m_mounted = getuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0;
  }
  ~SmallVolume() {
    if (m_mounted) umount2(m_at.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }
  // Fills it up to the last byte.
  void Fill() {
    std::ofstream filler(m_at + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  void Free() { fs::remove(m_at + "/filler"); }

 private:
  std::string m_at;
  bool m_mounted = false;
};

// A volume of the test's own that the kernel turns read-only, as it does after
// an I/O error (ext4 on a loop device, errors=remount-ro; root only). A volume
// cannot be remounted read-only by hand while a file on it is open for writing.
class FailingVolume {
 public:
  FailingVolume(const std::string& image, const std::string& at) : m_at(at) {
    fs::create_directories(at);
    if (getuid() != 0) return;
    std::filesystem::resize_file((std::ofstream(image), image), 32u << 20);
    m_loop = Output("losetup -f --show '" + image + "'");
    m_mounted = !m_loop.empty() && Run("mkfs.ext4 -q -F " + m_loop) &&
                Run("mount -o errors=remount-ro " + m_loop + " '" + at + "'");
  }
  ~FailingVolume() {
    if (m_mounted) Run("umount -l '" + m_at + "'");
    if (!m_loop.empty()) Run("losetup -d " + m_loop);
  }
  bool Mounted() const { return m_mounted; }
  // What the file system does on an error: it stays mounted, read-only.
  bool TurnReadOnly() {
    std::ofstream trigger("/sys/fs/ext4/" + fs::path(m_loop).filename().string() + "/trigger_fs_error");
    return static_cast<bool>(trigger << "test" << std::flush);
  }
  // Checked and mounted again, as a technician would after the fault.
  bool Mend() {
    return Run("umount '" + m_at + "'") && Run("e2fsck -fy " + m_loop + " >/dev/null 2>&1; true") &&
           Run("mount -o errors=remount-ro " + m_loop + " '" + m_at + "'");
  }

 private:
  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  static std::string Output(const std::string& command) {
    std::string out = testsupport::RunShell(command + " 2>/dev/null").out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string m_at, m_loop;
  bool m_mounted = false;
};

class BenchRecordFault : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("bench-record");
    std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
    server = std::make_unique<driverig::Child>(std::vector<std::string>{
        TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0", "--size", "voice=4000",
        "--size", "database=2000", "--size", "radar=1024", "--size", "firmware=2000"});
    const std::string line = server->FirstLine();
    url = line.substr(0, line.find(' '));
    ASSERT_EQ(url.rfind("http://", 0), 0u) << server->Output();
    record = dir + "/record.sqlite";
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  }
  void TearDown() override {
    detectors.clear();
    fs::remove_all(dir);
  }

  std::string Detector(std::vector<std::string> extra) {
    // An image memory of 8 KiB rather than 128: a database or firmware load fills all of it.
    std::vector<std::string> args = {KORVEX_DETECTOR_SIM, "--model", "KorvexSolT", "--image-unit-count", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    detectors.push_back(std::make_unique<driverig::Child>(args));
    return detectors.back()->FirstLine();
  }

  std::unique_ptr<driverig::Child> Bench(std::vector<std::string> extra) {
    std::vector<std::string> args = {TRANSFER_UPDATER_CLI,
                                     "--bench",
                                     "--update-server",
                                     url,
                                     "--config-server",
                                     "https://127.0.0.1:9",
                                     "--wait",
                                     "20",
                                     "--record",
                                     record,
                                     "--serials",
                                     "20001-20009",
                                     "--report",
                                     dir + "/report.jsonl"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<driverig::Child>(args);
  }

  std::unique_ptr<record::BenchRecord> Open(const std::string& target) { return testsupport::OpenRecord(target); }
  std::string State(const std::string& serial, const std::string& target = "") {
    auto r = Open(target.empty() ? record : target);
    return r ? testsupport::SerialStateOf(*r, serial) : "none";
  }
  std::vector<record::UnitRecord> Units(const std::string& target = "") {
    std::vector<record::UnitRecord> units;
    if (auto r = Open(target.empty() ? record : target)) {
      EXPECT_FALSE(r->Units("", std::nullopt, units));
    }
    return units;
  }

  // The units waiting in this station's outboxes (one file per record).
  size_t OutboxUnits() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "/data/korvex-updater", ec))
      if (e.path().filename().string().rfind("outbox-", 0) == 0 && e.path().extension() == ".sqlite") {
        std::string error;
        auto outbox = record::BenchRecord::Open(e.path().string(), error, record::RecordKind::Outbox);
        EXPECT_TRUE(outbox) << error;
        std::vector<record::UnitRecord> units;
        if (outbox) {
          EXPECT_FALSE(outbox->Units("", std::nullopt, units));
        }
        n += units.size();
      }
    return n;
  }

  std::string dir, url, record;
  std::unique_ptr<driverig::Child> server;
  std::vector<std::unique_ptr<driverig::Child>> detectors;
};

// The record's disk full: at the number's transaction no number is given (in
// words), at the unit's the record is kept in the outbox and the bench ends
// with 3; with room again, the next bench writes it and gives the number that
// was never given.
TEST_F(BenchRecordFault, AFullDiskGivesNoNumberAndLosesNoUnit) {
  SmallVolume volume(dir + "/small");
  if (!volume.Mounted()) GTEST_SKIP() << "a tmpfs of the test's own needs root";
  record = dir + "/small/record.sqlite";
  auto first = Bench({"--port", Detector({"--serial", "11111"}), "--count", "1"});
  ASSERT_EQ(first->Wait(60), 0) << first->Output();

  const std::string numbered = dir + "/numbered", unnumbered = dir + "/unnumbered";
  auto full = Bench({"--port", numbered, "--port", unnumbered, "--count", "2"});
  ASSERT_TRUE(full->WaitForOutput("Bench: watching", 30)) << full->Output();
  volume.Fill();  // once the bench has its record open
  fs::create_symlink(Detector({"--serial", "22222", "--reply-delay", "20"}), numbered);
  ASSERT_TRUE(full->WaitForOutput(numbered + ": identified", 30)) << full->Output();
  fs::create_symlink(Detector({"--serial", "none"}), unnumbered);
  EXPECT_EQ(full->Wait(90), 3) << full->Output();
  const std::string out = full->Output();
  // The number the other detector carries could not be noted either: no
  // number is handed out before it is.
  EXPECT_NE(out.find(unnumbered + ": no serial number given: the record cannot note the number 22222 that a detector "
                                  "carries: its disk is full"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(numbered + ": its record cannot be written to " + record), std::string::npos) << out;
  EXPECT_NE(out.find("not in the record, 2 waiting in the outbox"), std::string::npos) << out;
  EXPECT_EQ(out.find("the pool"), std::string::npos) << out;  // not "used up": nine are left

  volume.Free();
  const std::string later = Detector({"--serial", "none"});
  auto again = Bench({"--port", later, "--count", "1"});
  EXPECT_EQ(again->Wait(90), 0) << again->Output();
  EXPECT_NE(again->Output().find("2 waiting unit records written to the record"), std::string::npos) << again->Output();
  EXPECT_EQ(State("20001"), "confirmed");
  EXPECT_EQ(State("22222"), "seen");
  const auto units = Units();
  ASSERT_EQ(units.size(), 4u);
  std::map<std::string, int> given;
  for (const auto& u : units) given[u.serialGiven]++;
  EXPECT_EQ(given["20001"], 1);
  EXPECT_EQ(OutboxUnits(), 0u);
}

// The record's volume turns read-only while a unit loads: a number asked for
// then is refused in words, the unit that ends waits in the outbox, the run
// ends with 3, and once the volume is mended the next bench writes it.
TEST_F(BenchRecordFault, AVolumeTurnedReadOnlyKeepsTheUnitInTheOutbox) {
  FailingVolume volume(dir + "/volume.img", dir + "/volume");
  if (!volume.Mounted()) GTEST_SKIP() << "a loop-mounted ext4 volume of the test's own needs root";
  record = dir + "/volume/record.sqlite";
  const std::string slow = Detector({"--serial", "11111", "--reply-delay", "30"});
  auto bench = Bench({"--port", slow, "--port", dir + "/late", "--count", "2"});
  ASSERT_TRUE(bench->WaitForOutput(slow + ": identified", 30)) << bench->Output();
  ASSERT_TRUE(volume.TurnReadOnly());
  fs::create_symlink(Detector({"--serial", "none"}), dir + "/late");
  EXPECT_EQ(bench->Wait(120), 3) << bench->Output();
  const std::string out = bench->Output();
  EXPECT_NE(out.find(dir + "/late: no serial number given: the record cannot hand out a number: it cannot be written "
                           "(read-only)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("2 unit records not in the record, 2 waiting in the outbox"), std::string::npos) << out;

  ASSERT_TRUE(volume.Mend());
  auto again = Bench({"--port", dir + "/none", "--wait", "1"});
  ASSERT_TRUE(again->WaitForOutput("2 waiting unit records written to the record", 30)) << again->Output();
  kill(again->Pid(), SIGINT);
  again->Wait(20);
  const auto units = Units();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(State("20001"), "none");  // never given: the volume could not take it
  EXPECT_EQ(State("11111"), "seen");
}

// A record that another program holds locked: the unit waits (and says so),
// and is given its number once the lock goes.
TEST_F(BenchRecordFault, ARecordLockedByAnotherProgramIsWaitedFor) {
  ASSERT_TRUE(Open(record));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(record.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string unnumbered = Detector({"--serial", "none"});
  auto bench = Bench({"--port", unnumbered, "--count", "1"});
  EXPECT_TRUE(bench->WaitForOutput(unnumbered + ": waiting: the record cannot hand out a number: it is locked", 30))
      << bench->Output();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(bench->Wait(90), 0) << bench->Output();
  EXPECT_EQ(State("20001"), "confirmed");
}

// The record replaced under a running bench (another file at its name): no
// number is handed out from then on, and what ends waits in the outbox.
TEST_F(BenchRecordFault, ARecordReplacedUnderTheBenchStopsTheNumbers) {
  const std::string slow = Detector({"--serial", "11111", "--reply-delay", "30"});
  auto bench = Bench({"--port", slow, "--port", dir + "/late", "--count", "2"});
  ASSERT_TRUE(bench->WaitForOutput(slow + ": identified", 30)) << bench->Output();
  const std::string other = dir + "/other.sqlite";
  ASSERT_TRUE(Open(other));
  fs::rename(other, record);
  fs::create_symlink(Detector({"--serial", "none"}), dir + "/late");
  EXPECT_EQ(bench->Wait(120), 3) << bench->Output();
  const std::string out = bench->Output();
  EXPECT_NE(out.find("Bench: the record " + record + ": it was deleted or replaced while the bench ran"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("no more serial numbers are handed out"), std::string::npos) << out;
  EXPECT_NE(out.find(dir + "/late: no serial number given: the record " + record + ": it was deleted or replaced"),
            std::string::npos)
      << out;
  EXPECT_EQ(State("20001"), "none");
  EXPECT_EQ(OutboxUnits(), 2u);
  // What waits for that record is never written into another.
  const std::string elsewhere = dir + "/elsewhere.sqlite";
  auto another = Bench({"--port", dir + "/none", "--wait", "1", "--record", elsewhere});
  ASSERT_TRUE(another->WaitForOutput("Bench: watching", 30)) << another->Output();
  kill(another->Pid(), SIGINT);
  another->Wait(20);
  EXPECT_TRUE(Units(elsewhere).empty());
  EXPECT_EQ(OutboxUnits(), 2u);
}

// A number a detector carries, while the record cannot note it (another
// program holds it locked): no number is handed out until it is noted, so the
// next detector without one is never given the carried number.
TEST_F(BenchRecordFault, ANumberCarriedWhileTheRecordIsLockedIsNeverGiven) {
  ASSERT_TRUE(Open(record));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(record.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string carrying = Detector({"--serial", "20001", "--reply-delay", "30"});
  auto bench = Bench({"--port", carrying, "--port", dir + "/late", "--count", "2"});
  EXPECT_TRUE(bench->WaitForOutput(carrying + ": the number 20001 it carries cannot be noted in the record yet", 30))
      << bench->Output();
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  fs::create_symlink(Detector({"--serial", "none"}), dir + "/late");
  EXPECT_EQ(bench->Wait(120), 0) << bench->Output();
  EXPECT_EQ(State("20001"), "seen");
  EXPECT_EQ(State("20002"), "confirmed");
}

// Killed right after a number was committed and handed out, after its load,
// and while the files load: that number stays taken, and the next bench gives
// the next one.
TEST_F(BenchRecordFault, ABenchKilledWhileGivingANumberNeverGivesItAgain) {
  for (const char* step : {"giving serial number 20001", "Serial number 20001 is loaded", "loading: voice 1/4"}) {
    SCOPED_TRACE(step);
    fs::remove(record);
    const std::string slow = Detector({"--serial", "none", "--reply-delay", "30"});
    auto bench = Bench({"--port", slow});
    ASSERT_TRUE(bench->WaitForOutput(step, 60)) << bench->Output();
    ASSERT_EQ(kill(bench->Pid(), SIGKILL), 0);
    bench->Wait(10);
    EXPECT_EQ(State("20001"), "reserved");
    const std::string next = Detector({"--serial", "none"});
    auto again = Bench({"--port", next, "--count", "1"});
    EXPECT_EQ(again->Wait(90), 0) << again->Output();
    EXPECT_EQ(State("20001"), "reserved");
    EXPECT_EQ(State("20002"), "confirmed");
  }
}

// Given 20001, the detector reports 20002: the bench never gives 20002 to
// another, 20001 is spent, and the line names both.
TEST_F(BenchRecordFault, ADetectorThatReportsAnotherNumberKeepsIt) {
  const std::string odd = Detector({"--serial", "none", "--misstore-serial", "20002"});
  auto bench = Bench({"--port", odd, "--count", "1"});
  EXPECT_EQ(bench->Wait(90), 1) << bench->Output();
  EXPECT_EQ(State("20001"), "void");
  EXPECT_EQ(State("20002"), "seen");
  const auto units = Units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].serialGiven, "20001");
  EXPECT_EQ(units[0].serialReported, "20002");
  const std::string next = Detector({"--serial", "none"});
  auto again = Bench({"--port", next, "--count", "1"});
  EXPECT_EQ(again->Wait(90), 0) << again->Output();
  EXPECT_EQ(State("20003"), "confirmed");
}

// What the record holds, as the record's commands give it: a number's state
// and runs, CSV with a header row, the report's lines since a date.
TEST_F(BenchRecordFault, TheRecordsCommandsShowWhatItHolds) {
  auto bench = Bench({"--port", Detector({"--serial", "none"}), "--count", "1", "--station", "bench-7"});
  ASSERT_EQ(bench->Wait(90), 0) << bench->Output();
  auto command = [&](const std::vector<std::string>& args) { return recordtest::RecordCommand(record, args); };
  const std::string history = command({"--history", "20001"});
  EXPECT_EQ(history.rfind("20001: confirmed (station bench-7, ", 0), 0u) << history;
  EXPECT_NE(history.find("  bench-7  "), std::string::npos) << history;
  EXPECT_NE(history.find("  KorvexSolT  serial 20001 (given)  Updating OK (5 files)"), std::string::npos) << history;
  const std::string csv = command({"--export", "csv"});
  EXPECT_EQ(csv.rfind("began,ended,station,link,device,", 0), 0u) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
  EXPECT_NE(csv.find(",\"bench-7\",\"serial\","), std::string::npos) << csv;
  const std::string lines = command({"--export", "jsonl", "--since", "2000-01-01"});
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  EXPECT_NE(lines.find(R"("serial":"20001","serial_given":true)"), std::string::npos) << lines;
  EXPECT_EQ(command({"--export", "jsonl", "--since", "2200-01-01"}), "");
}

class BenchSharedRecord : public BenchRecordFault {
 protected:
  void SetUp() override {
    BenchRecordFault::SetUp();
    std::string why;
    pg = testsupport::PostgresServer::Start(why);
    if (!pg) GTEST_SKIP() << "no PostgreSQL server for the test: " << why;
    setenv("PGPASSFILE", pg->PassFile().c_str(), 1);
    record = pg->ConnInfo();
  }
  std::unique_ptr<testsupport::PostgresServer> pg;
};

// The shared database stops in the middle of a run: no number is given while
// it is down (the unit waits, saying why), the units that end meanwhile wait
// in the outbox, and once it is back every record is delivered.
TEST_F(BenchSharedRecord, ADatabaseThatGoesAwayGivesNoNumberAndLosesNoUnit) {
  const std::string first = Detector({"--serial", "11111"});
  auto bench = Bench({"--port", first, "--port", dir + "/late", "--count", "2"});
  ASSERT_TRUE(bench->WaitForOutput("Bench: watching", 30)) << bench->Output();
  std::string error;
  ASSERT_TRUE(pg->Stop(error)) << error;
  fs::create_symlink(Detector({"--serial", "none"}), dir + "/late");
  // (It waits for the number the other detector carries to be noted first, or
  // for a number, whichever the database was asked for when it went.)
  ASSERT_TRUE(bench->WaitForOutput(dir + "/late: waiting: the record cannot ", 60)) << bench->Output();
  ASSERT_TRUE(bench->WaitForOutput("the database cannot be reached", 60)) << bench->Output();
  ASSERT_TRUE(bench->WaitForOutput(first + ": its record cannot be written", 60)) << bench->Output();
  ASSERT_TRUE(pg->Restart(error)) << error;
  EXPECT_EQ(bench->Wait(120), 0) << bench->Output();
  EXPECT_NE(bench->Output().find("1 waiting unit record written to the record"), std::string::npos) << bench->Output();
  EXPECT_EQ(State("20001"), "confirmed");
  EXPECT_EQ(Units().size(), 2u);
  // The password came from the password file alone: it is in no output.
  std::string out;
  ASSERT_TRUE(pg->Psql("SELECT 1", out, error)) << error;
  EXPECT_EQ(bench->Output().find("password="), std::string::npos);
}

// The shared database stops answering (its host hangs: connections stay open,
// nothing answers): each wait on it is bounded, the unit that asks for a
// number says why it waits, the others go on, and Ctrl-C ends the bench.
TEST_F(BenchSharedRecord, ADatabaseThatStopsAnsweringHoldsNothing) {
  const std::string slow = Detector({"--serial", "11111", "--reply-delay", "20"});
  auto bench = Bench({"--port", slow, "--port", dir + "/late"});
  ASSERT_TRUE(bench->WaitForOutput(slow + ": identified", 30)) << bench->Output();
  std::string error;
  ASSERT_TRUE(pg->Freeze(true, error)) << error;
  fs::create_symlink(Detector({"--serial", "none"}), dir + "/late");
  EXPECT_TRUE(bench->WaitForOutput(dir + "/late: waiting: the record cannot hand out a number: the database cannot be "
                                         "reached (the server did not answer within 5 s)",
                                   40))
      << bench->Output();
  EXPECT_TRUE(bench->WaitForOutput(slow + ": loading: database 2/4", 60)) << bench->Output();
  kill(bench->Pid(), SIGINT);
  const int status = bench->Wait(40);
  ASSERT_TRUE(pg->Freeze(false, error)) << error;
  EXPECT_EQ(status, 3) << bench->Output();
  EXPECT_NE(bench->Output().find("2 unit records not in the record, 2 waiting in the outbox"), std::string::npos)
      << bench->Output();
  EXPECT_EQ(State("20001"), "none");
}

// Two stations on one pool, eight detectors without a number each, at once:
// sixteen numbers, each given once, each unit's record naming its station.
TEST_F(BenchSharedRecord, TwoStationsOnOnePoolNeverGiveOneNumberTwice) {
  std::unique_ptr<driverig::Child> stations[2];
  for (int s = 0; s < 2; ++s) {
    std::vector<std::string> args = {"--station", "station-" + std::to_string(s),
                                     "--count",   "8",
                                     "--serials", "20001-20100",
                                     "--report",  dir + "/report-" + std::to_string(s) + ".jsonl"};
    for (int d = 0; d < 8; ++d) args.insert(args.end(), {"--port", Detector({"--serial", "none"})});
    stations[s] = Bench(args);
  }
  for (auto& station : stations) EXPECT_EQ(station->Wait(180), 0) << station->Output();
  std::set<std::string> given;
  std::map<std::string, int> perStation;
  for (const auto& u : Units()) {
    EXPECT_TRUE(given.insert(u.serialGiven).second) << u.serialGiven << " given twice";
    EXPECT_EQ(u.serialReported, u.serialGiven);
    perStation[u.station]++;
  }
  EXPECT_EQ(given.size(), 16u);
  EXPECT_EQ(perStation, (std::map<std::string, int>{{"station-0", 8}, {"station-1", 8}}));
  EXPECT_EQ(*given.rbegin(), "20016");
}

// The shared record over TLS with the server's certificate checked
// (sslmode=verify-full): served; with a CA that does not vouch for the server,
// the bench refuses to start and says why.
TEST_F(BenchRecordFault, ASharedRecordOverTlsChecksTheServersCertificate) {
  std::string why;
  auto pg = testsupport::PostgresServer::Start(why, /*tls=*/true);
  if (!pg) GTEST_SKIP() << "no PostgreSQL server for the test: " << why;
  setenv("PGPASSFILE", pg->PassFile().c_str(), 1);
  record = pg->ConnInfo();
  ASSERT_NE(record.find("sslmode=verify-full"), std::string::npos) << record;
  auto bench = Bench({"--port", Detector({"--serial", "none"}), "--count", "1"});
  EXPECT_EQ(bench->Wait(90), 0) << bench->Output();
  EXPECT_EQ(State("20001"), "confirmed");
  const std::string other = dir + "/other-ca.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                         "-subj /CN=other -keyout '" +
                         dir + "/other.key' -out '" + other + "' 2>/dev/null")
                            .c_str()),
            0);
  record.replace(record.find(pg->CaFile()), pg->CaFile().size(), other);
  auto refused = Bench({"--port", dir + "/none", "--count", "1"});
  EXPECT_EQ(refused->Wait(30), 2) << refused->Output();
  EXPECT_NE(refused->Output().find("certificate verify failed"), std::string::npos) << refused->Output();
}

}  // namespace
