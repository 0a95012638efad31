// The bench against units that break its protocol: a program put in the
// place of the bench's own (the bench starts its units from its program's
// file, which is replaced here once the bench runs) says what a unit must
// not. The bench stays up, ends each such unit and records it, with why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/bench/UnitMessages.h"
#include "core/BuildSettings.h"
#include "record/BenchRecord.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class BenchUnitFault : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("bench-unit-fault");
    std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
    server = std::make_unique<driverig::Child>(
        std::vector<std::string>{TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0"});
    const std::string line = server->FirstLine();
    url = line.substr(0, line.find(' '));
    ASSERT_EQ(url.rfind("http://", 0), 0u) << server->Output();
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A bench whose one unit runs `script` (sh), once the unit has started.
  // The unit is started once the bench runs, from the file of the bench's program.
  std::unique_ptr<driverig::Child> StartBenchWithUnit(const std::string& name, const std::string& script) {
    const std::string at = dir + "/" + name;
    fs::create_directories(at);
    fs::copy_file(TRANSFER_UPDATER_CLI, at + "/cli");
    fs::permissions(at + "/cli", fs::perms::owner_all);
    auto bench = std::make_unique<driverig::Child>(std::vector<std::string>{
        at + "/cli", "--bench", "--port", at + "/port", "--update-server", url, "--config-server",
        "https://127.0.0.1:9", "--count", "1", "--record", at + "/record.sqlite"});
    EXPECT_TRUE(bench->WaitForOutput("Bench: watching", 20)) << bench->Output();
    {
      std::ofstream unit(at + "/cli.new");
      unit << "#!/bin/sh\n" << script;
    }
    fs::permissions(at + "/cli.new", fs::perms::owner_all);
    fs::rename(at + "/cli.new", at + "/cli");
    std::ofstream(at + "/port").close();  // the port appears: the unit starts
    return bench;
  }
  // What the record holds of the bench's one unit.
  record::UnitRecord Recorded(const std::string& name) {
    std::string error;
    auto opened = record::BenchRecord::Open(dir + "/" + name + "/record.sqlite", error);
    std::vector<record::UnitRecord> units;
    if (opened) {
      EXPECT_FALSE(opened->Units("", std::nullopt, units));
    }
    EXPECT_EQ(units.size(), 1u) << error;
    return units.empty() ? record::UnitRecord{} : units[0];
  }
  record::UnitRecord BenchWithUnit(const std::string& name, const std::string& script) {
    auto bench = StartBenchWithUnit(name, script);
    EXPECT_EQ(bench->Wait(60), 1) << bench->Output();
    return Recorded(name);
  }

  std::string dir, url;
  std::unique_ptr<driverig::Child> server;
};

// The greeting of this protocol and the bench's read, then `rest`.
std::string Greeted(const std::string& rest) {
  return "printf '%s\\n' '" + EncodeGreeting("unit", "test") + "'\nread -r greeting\n" + rest;
}

// A state line of a unit loading its first file, as a shell prints it.
const std::string kLoading =
    "printf 'state\\tphase=loading\\tlink=1\\tmodel=KorvexSolT\\tserial=11111\\tfile=voice\\t"
    "index=1\\tcount=4\\tdone=10\\ttotal=100\\trate=0\\trate-seconds=0\\tquiet=0\\t"
    "asked=1\\tanswered=1\\tbegan=1\\n'\n";

TEST_F(BenchUnitFault, AUnitThatBreaksTheProtocolIsEndedAndRecordedWithWhy) {
  const struct {
    const char* name;
    std::string script;
    int status;
    std::string reason;  // how the record's reason begins
  } cases[] = {
      {"a line that never ends", Greeted(kLoading + "yes x | tr -d '\\n'\n"), 5,
       "the updater serving it sent the bench a line longer than 64 KiB and was ended while loading the voice file"},
      {"words before its greeting", "printf 'hello\\n'\n" + Greeted("printf 'end\\tstatus=0\\treason=\\n'\n"), 2,
       "the updater serving it does not speak the bench's unit protocol"},
      {"two ends",
       Greeted(kLoading + "printf 'end\\tstatus=5\\treason=the first\\n'\nprintf 'end\\tstatus=0\\treason=\\n'\n"), 5,
       "the first"},
      {"an end whose status is none", Greeted(kLoading + "printf 'end\\tstatus=99999999999\\treason=\\n'\n"), 5,
       "the updater serving it ended its run with a status that reads as none (99999999999) and was ended while "
       "loading the voice file"},
      // Its sleep holds stderr open after the unit itself has gone.
      {"its output closed while it lives on", Greeted(kLoading + "exec >&-\nsleep 600\n"), 5,
       "the updater serving it closed its output to the bench without saying how its run ended, and was ended while "
       "loading the voice file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const record::UnitRecord unit = BenchWithUnit(c.name, c.script);
    EXPECT_EQ(unit.status, c.status);
    EXPECT_EQ(unit.reason.rfind(c.reason, 0), 0u) << unit.reason;
  }
}

// A unit that stops saying anything while its file moves is stuck itself:
// its row says so (its last rate is not shown as if it still held).
TEST_F(BenchUnitFault, AUnitSilentWhileItsFileMovesIsSaidNotToAnswer) {
  auto bench = StartBenchWithUnit("silent", Greeted(kLoading + "exec sleep 600\n"));
  EXPECT_TRUE(bench->WaitForOutput("/port: updater not answering: voice 1/4 10%", 30)) << bench->Output();
  ASSERT_EQ(kill(bench->Pid(), SIGINT), 0);
  EXPECT_EQ(bench->Wait(30), 1) << bench->Output();
}

}  // namespace
