// The service bench through the console front end: several simulated detectors
// on both links at once, served by `korvex-updater-cli --bench`, each by a unit
// of its own. Checked: what each detector received, the numbers the pool gave,
// the report's lines (read with jq), the summary and the exit status; that a
// report survives the bench being killed; that a number is never given twice
// across runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "core/BuildSettings.h"
#include "platform/Sha256.h"
#include "record/BenchRecord.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/Process.h"
#include "tests/support/ReadFile.h"
#include "tests/support/RecordHelpers.h"
#include "tests/support/ServerProxy.h"
#include "tests/support/TestSupport.h"
#include "tools/update_server_sim/UpdateFileBytes.h"

namespace fs = std::filesystem;

namespace {

const std::map<std::string, uint32_t> kSizes = {
    {"voice", 6000}, {"database", 3000}, {"radar", 1024}, {"firmware", 2000}};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What jq prints for `filter` over the report; fails the test when jq refuses
// a line (the report must be JSON lines, every one whole).
std::string Jq(const std::string& filter, const std::string& report) {
  const auto jq = testsupport::Run({"jq", "-r", filter, report});
  EXPECT_EQ(jq.status, 0) << jq.out;
  return jq.out;
}

// The digest of the file the server makes for a detector of prefix+serial, as
// it goes into the detector (on a drive, marked as loaded at byte 256).
std::string ServedDigest(const std::string& sn, const std::string& kind, bool drive = false) {
  auto file = updsim::MakeUpdateFile(sn, *updsim::KindByName(kind), kSizes.at(kind));
  if (drive) file[256] = '#';
  return platform::Sha256Hex(file.data(), file.size());
}

class BenchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("bench-cli");
    std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
    std::vector<std::string> args = {
        TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0", "--log", dir + "/requests.log"};
    for (const auto& [kind, size] : kSizes) args.insert(args.end(), {"--size", kind + "=" + std::to_string(size)});
    server = std::make_unique<driverig::Child>(args);
    const std::string line = server->FirstLine();
    url = line.substr(0, line.find(' '));
    ASSERT_EQ(url.rfind("http://", 0), 0u) << server->Output();
    report = dir + "/report.jsonl";
    recordFile = dir + "/record.sqlite";
    // The outbox and the default record go in the test's own folder.
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  }
  void TearDown() override {
    detectors.clear();
    fs::remove_all(dir);
  }

  // A serial detector simulator; its port. Its loads are kept in dir/store-NAME.
  std::string SerialDetector(const std::string& name, std::vector<std::string> extra) {
    fs::create_directories(dir + "/store-" + name);
    // An image memory of 8 KiB rather than 128: a database or firmware load fills all of it.
    std::vector<std::string> args = {KORVEX_DETECTOR_SIM,   "--model", "KorvexSolT",
                                     "--image-unit-count",  "8",       "--store",
                                     dir + "/store-" + name};
    args.insert(args.end(), extra.begin(), extra.end());
    detectors.push_back(std::make_unique<driverig::Child>(args));
    return detectors.back()->FirstLine();
  }

  // The bench's command line on the test's servers, report and record, then `extra`.
  std::vector<std::string> BenchArgs(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {TRANSFER_UPDATER_CLI,
                                     "--bench",
                                     "--update-server",
                                     url,
                                     "--config-server",
                                     "https://127.0.0.1:9",
                                     "--wait",
                                     "20",
                                     "--report",
                                     report,
                                     "--record",
                                     recordFile};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::unique_ptr<driverig::Child> Bench(const std::vector<std::string>& extra) {
    return std::make_unique<driverig::Child>(BenchArgs(extra));
  }

  // What the record says of a serial number: its state, or "none".
  std::string SerialState(const std::string& serial) {
    auto opened = testsupport::OpenRecord(recordFile);
    return opened ? testsupport::SerialStateOf(*opened, serial) : "none";
  }

  // The loads a serial detector kept whole (its store's files without "-incomplete").
  static int WholeLoads(const std::string& store) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(store))
      if (e.path().string().find("incomplete") == std::string::npos) ++n;
    return n;
  }

  std::string dir, url, report, recordFile;
  std::unique_ptr<driverig::Child> server;
  std::vector<std::unique_ptr<driverig::Child>> detectors;
};

// Five detectors at once: one updated plainly, one without a serial number
// (given the pool's first), one that answers 'N' to a block too often, one
// that vanishes in the middle of a file, and a drive detector.
TEST_F(BenchCli, ServesDetectorsOnBothLinksAtOnceEachOnItsOwn) {
  const std::string plain = SerialDetector("plain", {"--serial", "11111"});
  const std::string unnumbered = SerialDetector("unnumbered", {"--serial", "none"});
  const std::string refusing = SerialDetector("refusing", {"--serial", "33333", "--reject-block", "2:99"});
  const std::string vanishing = SerialDetector("vanishing", {"--serial", "44444", "--vanish-at", "block:3"});
  driverig::DriveRig drive("K-ST0055555");
  fs::create_directories(drive.record);
  std::ofstream(dir + "/ucode-drive") << settings::ServerAccessCode;
  detectors.push_back(std::make_unique<driverig::Child>(
      std::vector<std::string>{KORVEX_DETECTOR_SIM, "--drive", drive.root + "=" + drive.image, "--load-marker",
                               settings::LoadCommandMarkerHex, "--record", drive.record}));
  ASSERT_FALSE(detectors.back()->FirstLine().empty());
  drive.Unplug();  // plugged in once the bench watches: a drive there before the start must be reconnected

  auto bench = Bench({"--port", plain, "--port", unnumbered, "--port", refusing, "--port", vanishing, "--drive",
                      drive.root + "=" + drive.image, "--serials", "20001-20003", "--count", "5"});
  ASSERT_TRUE(bench->WaitForOutput("Bench: watching", 20)) << bench->Output();
  drive.Plug();
  EXPECT_EQ(bench->Wait(120), 1) << bench->Output();  // two detectors failed
  const std::string out = bench->Output();
  EXPECT_NE(out.find(
                "Bench: 5 detectors finished: 3 updated, 2 failed, 1 given a serial number (2 left in 20001-20003)"),
            std::string::npos)
      << out;
  // The summary names each detector that failed, with its number and why.
  for (const auto& [port, serial] : {std::pair{refusing, "33333"}, std::pair{vanishing, "44444"}})
    EXPECT_NE(out.find("  failed: " + port + " " + serial + ": Updating Fail: the voice file"), std::string::npos)
        << out;

  // One line per detector, each whole JSON; the fields per device.
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& line : Lines(Jq(R"([.device, .link, .model, .serial, (.serial_given|tostring), .result,
                                       (.status|tostring), (.files|map(.kind)|join(",")), .reason] | join("|"))",
                                   report))) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '|');) fields.push_back(f);
    if (!fields.empty()) rows[fields[0]] = fields;
  }
  ASSERT_EQ(rows.size(), 5u) << testsupport::ReadFile(report);
  const std::string driveName = drive.root + "=" + drive.image;
  using Row = std::vector<std::string>;
  EXPECT_EQ(Row(rows[plain].begin() + 1, rows[plain].begin() + 8),
            (Row{"serial", "KorvexSolT", "11111", "false", "ok", "0", "voice,database,radar firmware,firmware"}));
  EXPECT_EQ(Row(rows[unnumbered].begin() + 1, rows[unnumbered].begin() + 8),
            (Row{"serial", "KorvexSolT", "20001", "true", "ok", "0",
                 "serial number,voice,database,radar firmware,firmware"}));
  EXPECT_EQ(Row(rows[refusing].begin() + 1, rows[refusing].begin() + 8),
            (Row{"serial", "KorvexSolT", "33333", "false", "failed", "5", ""}));
  EXPECT_EQ(Row(rows[vanishing].begin() + 1, rows[vanishing].begin() + 8),
            (Row{"serial", "KorvexSolT", "44444", "false", "failed", "5", ""}));
  EXPECT_EQ(Row(rows[driveName].begin() + 1, rows[driveName].begin() + 8),
            (Row{"drive", "KorvexSolT", "55555", "false", "ok", "0", "voice,database,radar firmware,firmware"}));
  // The reasons in words: the file, the block, what the detector did.
  EXPECT_NE(rows[refusing][8].find("the voice file, block 2 of "), std::string::npos) << rows[refusing][8];
  EXPECT_NE(rows[refusing][8].find("the detector answered 'N' "), std::string::npos) << rows[refusing][8];
  EXPECT_NE(rows[vanishing][8].find("the voice file, block 3 of "), std::string::npos) << rows[vanishing][8];
  EXPECT_NE(rows[vanishing][8].find("the detector's port went away"), std::string::npos) << rows[vanishing][8];

  // The digests are those of the files the server made for each detector.
  for (const auto& [device, sn] :
       std::map<std::string, std::string>{{plain, "T11111"}, {unnumbered, "T20001"}, {driveName, "T55555"}}) {
    SCOPED_TRACE(device);
    const std::string digests = Jq(
        "select(.device == \"" + device + "\") | .files[] | select(.kind != \"serial number\") | .sha256", report);
    const bool onDrive = device == driveName;
    EXPECT_EQ(digests, ServedDigest(sn, "voice", onDrive) + "\n" + ServedDigest(sn, "database", onDrive) + "\n" +
                           ServedDigest(sn, "radar", onDrive) + "\n" + ServedDigest(sn, "firmware", onDrive) + "\n");
  }

  // What the detectors themselves got.
  EXPECT_EQ(WholeLoads(dir + "/store-plain"), 4);
  EXPECT_EQ(WholeLoads(dir + "/store-unnumbered"), 5);  // the serial-number file, then the update
  EXPECT_EQ(WholeLoads(dir + "/store-refusing"), 0);
  EXPECT_EQ(drive.LoadLines().size(), 4u);
  EXPECT_EQ(SerialState("20001"), "confirmed");
  for (const char* carried : {"11111", "33333", "44444", "55555"}) EXPECT_EQ(SerialState(carried), "seen");
  EXPECT_EQ(SerialState("20002"), "none");

  // The README's jq lines, as written there, on this report.
  for (const std::string& line : Lines(testsupport::ReadFile(std::string(KORVEX_SOURCE_DIR) + "/README.md"))) {
    if (line.rfind("jq -r ", 0) != 0 || line.find("bench.jsonl") == std::string::npos) continue;
    std::string command = line;
    for (size_t at; (at = command.find("bench.jsonl")) != std::string::npos;) command.replace(at, 11, report);
    if (auto to = command.find(" > "); to != std::string::npos)
      command.erase(to);  // the spreadsheet's file: printed instead
    const auto run = testsupport::RunShell(command);
    const std::string& printed = run.out;
    EXPECT_EQ(run.status, 0) << command << "\n" << printed;
    const auto rowsPrinted = Lines(printed);
    if (line.find("failed") != std::string::npos) {
      ASSERT_EQ(rowsPrinted.size(), 2u) << printed;
      for (const auto& row : rowsPrinted)
        EXPECT_TRUE(row.find(refusing) != std::string::npos || row.find(vanishing) != std::string::npos) << row;
    } else {
      EXPECT_EQ(rowsPrinted.size(), 5u) << printed;
    }
  }
}

// A pool whose numbers the record holds (here from an earlier bench's report
// and journal, imported) gives the lowest it holds in no state; used up, a
// detector without a number is reported, with why, and left alone.
TEST_F(BenchCli, NeverGivesANumberTwiceAcrossRuns) {
  const std::string old = dir + "/old.jsonl";
  std::ofstream(old) << R"({"began":"2027-01-02T15:04:05.123Z","ended":"2027-01-02T15:05:05.123Z",)"
                     << R"("device":"/dev/old","serial":"20001","serial_given":true,"result":"failed"})"
                     << "\n";
  std::ofstream(old + ".serials") << "20001\n20002\n";
  driverig::Child import({TRANSFER_UPDATER_CLI, "--import-report", old, "--record", recordFile});
  ASSERT_EQ(import.Wait(20), 0) << import.Output();
  EXPECT_NE(import.Output().find("Imported 1 unit and 2 numbers of the journal"), std::string::npos) << import.Output();

  const std::string first = SerialDetector("first", {"--serial", "none"});
  auto bench = Bench({"--port", first, "--serials", "20001-20003", "--count", "1"});
  EXPECT_EQ(bench->Wait(90), 0) << bench->Output();
  EXPECT_EQ(Jq("select(.device == \"" + first + "\") | .serial", report), "20003\n");

  const std::string second = SerialDetector("second", {"--serial", "none"});
  auto again = Bench({"--port", second, "--serials", "20001-20003", "--count", "1"});
  EXPECT_EQ(again->Wait(60), 1) << again->Output();
  EXPECT_EQ(Jq("select(.device == \"" + second + "\") | [.result, (.status|tostring), .serial, .reason] | join(\" \")",
               report),
            "failed 2  no serial number given: the pool 20001-20003 is used up\n");
  EXPECT_EQ(WholeLoads(dir + "/store-second"), 0);
  EXPECT_EQ(SerialState("20001"), "void");
  EXPECT_EQ(SerialState("20002"), "reserved");
  EXPECT_EQ(SerialState("20003"), "confirmed");
}

// A detector that comes with a number of the range keeps it: the number is
// never given to another detector, also when the bench dies before the
// detector's unit ends.
TEST_F(BenchCli, ANumberADetectorCarriesIsNeverGivenToAnother) {
  const std::string carrying = SerialDetector("carrying", {"--serial", "20001", "--reply-delay", "100"});
  auto bench = Bench({"--port", carrying, "--serials", "20001-20002"});
  ASSERT_TRUE(bench->WaitForOutput(carrying + ": identified", 30)) << bench->Output();
  ASSERT_EQ(kill(bench->Pid(), SIGKILL), 0);
  bench->Wait(10);
  EXPECT_EQ(testsupport::ReadFile(report), "");  // its line was never written
  EXPECT_EQ(SerialState("20001"), "seen");

  const std::string unnumbered = SerialDetector("unnumbered", {"--serial", "none"});
  auto again = Bench({"--port", unnumbered, "--serials", "20001-20002", "--count", "1"});
  EXPECT_EQ(again->Wait(90), 0) << again->Output();
  EXPECT_EQ(Jq("select(.device == \"" + unnumbered + "\") | .serial", report), "20002\n");
}

// A report whose last line was cut off (a power cut while it was written):
// each new line starts a line of its own.
TEST_F(BenchCli, ANewLineIsNeverGluedToALineCutOff) {
  const std::string whole = R"({"device":"/dev/old","serial":"20001","serial_given":true,"result":"ok"})";
  const std::string cut = R"({"began":"2027-01-02T15:04:05.123Z","device":"/dev/older","serial":"200)";
  std::ofstream(report) << whole << "\n" << cut;
  const std::string unnumbered = SerialDetector("unnumbered", {"--serial", "none"});
  auto bench = Bench({"--port", unnumbered, "--serials", "20001-20005", "--count", "1"});
  EXPECT_EQ(bench->Wait(90), 0) << bench->Output();
  const auto lines = Lines(testsupport::ReadFile(report));
  ASSERT_EQ(lines.size(), 3u) << testsupport::ReadFile(report);
  EXPECT_EQ(lines[0], whole);
  EXPECT_EQ(lines[1], cut);
  std::ofstream(dir + "/new.jsonl") << lines[2] << "\n";
  EXPECT_EQ(Jq(".device + \" \" + .serial + \" \" + .result", dir + "/new.jsonl"), unnumbered + " 20001 ok\n");
}

// Two benches on one station's record at once, each with detectors without a
// number asking at the same moment: every detector gets a number of its own.
TEST_F(BenchCli, TwoBenchesOnOneRecordNeverGiveOneNumberTwice) {
  std::vector<std::string> ports[2];
  for (int b = 0; b < 2; ++b)
    for (int d = 0; d < 3; ++d)
      ports[b].push_back(SerialDetector("b" + std::to_string(b) + "d" + std::to_string(d), {"--serial", "none"}));
  std::unique_ptr<driverig::Child> benches[2];
  for (int b = 0; b < 2; ++b) {
    std::vector<std::string> args = {"--serials", "20001-20010",
                                     "--count",   "3",
                                     "--station", "s" + std::to_string(b),
                                     "--report",  dir + "/report-" + std::to_string(b) + ".jsonl"};
    for (const auto& port : ports[b]) args.insert(args.end(), {"--port", port});
    benches[b] = Bench(args);
  }
  std::set<std::string> serials;
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(benches[b]->Wait(120), 0) << benches[b]->Output();
    for (const auto& serial : Lines(Jq(".serial", dir + "/report-" + std::to_string(b) + ".jsonl")))
      serials.insert(serial);
  }
  EXPECT_EQ(serials, (std::set<std::string>{"20001", "20002", "20003", "20004", "20005", "20006"}));
  for (const auto& serial : serials) EXPECT_EQ(SerialState(serial), "confirmed") << serial;
}

// A detector pulled out in the middle of its update and plugged in again while
// its unit still waits on it: once that unit has given up, it is served again,
// as a new unit (here the port is a link, re-pointed at another detector).
TEST_F(BenchCli, ADetectorPluggedInAgainWhileItsUnitRunsIsServedAgain) {
  const std::string hanging = SerialDetector("hanging", {"--serial", "11111", "--silent-at", "block:3"});
  const std::string port = dir + "/ttyBench";
  fs::create_symlink(hanging, port);
  auto bench = Bench({"--port", port, "--count", "2"});
  ASSERT_TRUE(bench->WaitForOutput(port + ": loading", 30)) << bench->Output();
  fs::remove(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // seen gone by the bench's watch
  const std::string back = SerialDetector("back", {"--serial", "22222"});
  fs::create_symlink(back, port);
  kill(detectors.front()->Pid(), SIGKILL);  // the first unit gives up: its port is gone
  EXPECT_EQ(bench->Wait(90), 1) << bench->Output();
  EXPECT_EQ(Jq(".serial + \" \" + .result", report), "11111 failed\n22222 ok\n");
  EXPECT_EQ(WholeLoads(dir + "/store-back"), 4);
}

// An output that nobody reads (a full pipe) holds neither the detectors' service
// nor the report nor the bench's end.
TEST_F(BenchCli, AnOutputNobodyReadsHoldsNothing) {
  const std::string detector = SerialDetector("plain", {"--serial", "11111"});
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (write(out[1], filler.data(), filler.size()) > 0) {
  }
  fcntl(out[1], F_SETFL, 0);
  testsupport::Process bench({TRANSFER_UPDATER_CLI, "--bench", "--update-server", url, "--config-server",
                              "https://127.0.0.1:9", "--port", detector, "--report", report, "--count", "1"},
                             {.err = testsupport::Sink::Null, .outFd = out[1], .endSignal = SIGKILL});
  close(out[1]);
  const testsupport::ProcessEnd end = bench.WaitUnread(std::chrono::seconds(60));
  const bool ended = end.ended;
  const int status = end.Status();
  close(out[0]);
  EXPECT_TRUE(ended);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Jq(".device + \" \" + .result", report), detector + " ok\n");
}

// A unit killed in the middle of a file: its detector's line says failed, and
// where the unit was, in words; the other detector goes on to its end.
TEST_F(BenchCli, AUnitKilledMidFileIsReportedWhereItWas) {
  const std::string victim = SerialDetector("victim", {"--serial", "11111", "--reply-delay", "10"});
  const std::string other = SerialDetector("other", {"--serial", "22222", "--reply-delay", "10"});
  auto bench = Bench({"--port", victim, "--port", other, "--count", "2"});
  ASSERT_TRUE(bench->WaitForOutput(victim + ": loading: voice 1/4", 30)) << bench->Output();
  const std::string unit = std::string("^") + TRANSFER_UPDATER_CLI + " --bench-unit .*--port " + victim + "( |$)";
  ASSERT_EQ(std::system(("pkill -KILL -f -- '" + unit + "'").c_str()), 0);
  EXPECT_EQ(bench->Wait(90), 1) << bench->Output();
  EXPECT_EQ(Jq("select(.device == \"" + other + "\") | .result", report), "ok\n");
  const std::string line = Jq(
      "select(.device == \"" + victim + "\") | [.result, (.status|tostring), .reason] | join(\"|\")", report);
  EXPECT_EQ(line.rfind("failed|5|the updater serving it was ended by signal 9 while loading the voice file (1/4, ", 0),
            0u)
      << line;
  EXPECT_EQ(line.find(".."), std::string::npos) << line;
}

// The units' folders go in a folder the bench makes for itself: a file or a
// folder already standing at its name in the temporary folder is left alone.
TEST_F(BenchCli, TheUnitsFoldersAreTheBenchsOwn) {
  const std::string detector = SerialDetector("plain", {"--serial", "none"});
  const std::string temp = dir + "/tmp";
  fs::create_directories(temp + "/foreign");
  // A shell whose process id the bench keeps (exec) takes the names the bench
  // of that id would take first: a file, and a link to a folder of another.
  std::vector<std::string> args = {
      "/bin/sh",
      "-c",
      "echo 'not the bench' > \"$0/korvex-bench-$$\"; ln -s \"$0/foreign\" \"$0/korvex-bench-$$-1\"; "
      "TMPDIR=\"$0\" exec \"$@\"",
      temp,
      TRANSFER_UPDATER_CLI,
      "--bench",
      "--update-server",
      url,
      "--config-server",
      "https://127.0.0.1:9",
      "--port",
      detector,
      "--report",
      report,
      "--count",
      "1",
      "--serials",
      "20001-20001"};
  testsupport::Process bench(args,
                             {.out = testsupport::Sink::Null, .err = testsupport::Sink::Null, .endSignal = SIGKILL});
  const pid_t pid = bench.Pid();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (bench.Running() && std::chrono::steady_clock::now() < deadline) {
    EXPECT_TRUE(fs::is_empty(temp + "/foreign"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(bench.WaitUnread(std::chrono::milliseconds(0)).Status(), 0);
  EXPECT_EQ(Jq(".serial + \" \" + .result", report), "20001 ok\n");
  EXPECT_EQ(testsupport::ReadFile(temp + "/korvex-bench-" + std::to_string(pid)), "not the bench\n");
  EXPECT_TRUE(fs::is_empty(temp + "/foreign"));
}

// Devices named relative to the folder the bench is started in: each unit,
// though it runs in a folder of its own, uses the same device.
TEST_F(BenchCli, RelativeDeviceNamesServeTheSameDevices) {
  const std::string detector = SerialDetector("plain", {"--serial", "11111"});
  fs::create_symlink(detector, dir + "/ttyBench");
  driverig::Child bench({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir, TRANSFER_UPDATER_CLI, "--bench",
                         "--update-server", url, "--config-server", "https://127.0.0.1:9", "--wait", "5", "--port",
                         "ttyBench", "--report", "report.jsonl", "--count", "1"});
  EXPECT_EQ(bench.Wait(60), 0) << bench.Output();
  EXPECT_EQ(Jq(".device + \" \" + .result", report), "ttyBench ok\n");
  EXPECT_EQ(WholeLoads(dir + "/store-plain"), 4);
}

// Killed outright, the bench leaves a report of whole lines, and its units end
// with it (they never go on loading a detector with nobody to record it).
TEST_F(BenchCli, AReportSurvivesTheBenchBeingKilled) {
  const std::string fast = SerialDetector("fast", {"--serial", "11111"});
  const std::string slow = SerialDetector("slow", {"--serial", "22222", "--reply-delay", "200"});
  auto bench = Bench({"--port", fast, "--port", slow});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testsupport::ReadFile(report).find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(kill(bench->Pid(), SIGKILL), 0);
  bench->Wait(10);
  const std::string text = testsupport::ReadFile(report);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(Jq(".device + \" \" + .result", report), fast + " ok\n");
  // The slow detector's unit ended with the bench: no unit holds its port.
  bool held = true;
  for (int i = 0; i < 50 && held; ++i) {
    // This build's units only: the same pseudo-terminal name may serve another build's tests.
    held = std::system(
               ("pgrep -f -- '^" + std::string(TRANSFER_UPDATER_CLI) + " --bench-unit.*" + slow + "( |$)' >/dev/null")
                   .c_str()) == 0;
    if (held) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(held);
}

}  // namespace

namespace {

// A detector that stays after its update is not updated again; pulled out and
// plugged in again it is a new unit. Ctrl-C ends a bench whose detectors all
// finished ok with status 0 and the summary.
TEST_F(BenchCli, ServesADetectorOncePerPluggingIn) {
  driverig::DriveRig drive("K-ST0055555");
  fs::create_directories(drive.record);
  detectors.push_back(std::make_unique<driverig::Child>(
      std::vector<std::string>{KORVEX_DETECTOR_SIM, "--drive", drive.root + "=" + drive.image, "--load-marker",
                               settings::LoadCommandMarkerHex, "--record", drive.record}));
  ASSERT_FALSE(detectors.back()->FirstLine().empty());
  // Attached before the bench starts: it waits to be reconnected.
  auto bench = Bench({"--drive", drive.root + "=" + drive.image});
  ASSERT_TRUE(bench->WaitForOutput("attached before the bench started: reconnect it", 20)) << bench->Output();
  drive.Unplug();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  drive.Plug();
  auto lines = [&] { return Lines(testsupport::ReadFile(report)).size(); };
  const auto waitFor = [&](size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lines() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return lines() == n;
  };
  ASSERT_TRUE(waitFor(1)) << bench->Output();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // several watches with the drive still there
  EXPECT_EQ(lines(), 1u);
  EXPECT_EQ(drive.LoadLines().size(), 4u);
  drive.Unplug();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  drive.Plug();
  ASSERT_TRUE(waitFor(2)) << bench->Output();
  EXPECT_EQ(drive.LoadLines().size(), 8u);
  kill(bench->Pid(), SIGINT);
  EXPECT_EQ(bench->Wait(20), 0) << bench->Output();
  EXPECT_NE(bench->Output().find(
                "Bench: 2 detectors finished: 2 updated, 0 failed, 0 given a serial number; interrupted"),
            std::string::npos)
      << bench->Output();
  EXPECT_EQ(Jq(".result", report), "ok\nok\n");
}

// The bench's units run in process groups of their own (a signal to the
// terminal's group reaches the bench only), and a hang-up (the terminal or
// the SSH session closed) ends the bench as Ctrl-C does: the unit is stopped
// in order, its record names the file cut off, and the summary says why.
TEST_F(BenchCli, AHangUpEndsTheBenchAsCtrlCDoes) {
  const std::string slow = SerialDetector("slow", {"--serial", "11111", "--reply-delay", "30"});
  auto bench = Bench({"--port", slow});
  ASSERT_TRUE(bench->WaitForOutput(slow + ": loading: voice 1/4", 60)) << bench->Output();
  std::ifstream children("/proc/" + std::to_string(bench->Pid()) + "/task/" + std::to_string(bench->Pid()) +
                         "/children");
  pid_t unit = 0;
  ASSERT_TRUE(children >> unit) << "the bench has no unit running";
  EXPECT_EQ(getpgid(unit), unit);
  EXPECT_NE(getpgid(unit), getpgid(bench->Pid()));
  ASSERT_EQ(kill(bench->Pid(), SIGHUP), 0);
  EXPECT_EQ(bench->Wait(30), 1) << bench->Output();
  EXPECT_NE(bench->Output().find("Bench: 1 detector finished: 0 updated, 1 failed, 0 given a serial number; hung up"),
            std::string::npos)
      << bench->Output();
  EXPECT_EQ(Jq(".reason | startswith(\"terminated\") and contains(\"voice file\")", report), "true\n")
      << testsupport::ReadFile(report);
}

// Ctrl-C while the update server is being checked ends the bench as it does
// later: its summary says it was interrupted, and its status is not the one
// of a server out of reach (nobody found it so).
TEST_F(BenchCli, CtrlCDuringTheServerCheckIsAnInterruption) {
  // A server that takes the connection and never answers: the check waits.
  const int listening = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listening, 4), 0);
  ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
  driverig::Child bench({TRANSFER_UPDATER_CLI, "--bench", "--update-server",
                         "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "--port", dir + "/no-port",
                         "--record", recordFile});
  ASSERT_TRUE(bench.WaitForOutput("Bench: record", 20)) << bench.Output();
  ASSERT_EQ(kill(bench.Pid(), SIGINT), 0);
  EXPECT_EQ(bench.Wait(30), 0) << bench.Output();
  EXPECT_NE(bench.Output().find(
                "Bench: 0 detectors finished: 0 updated, 0 failed, 0 given a serial number; interrupted"),
            std::string::npos)
      << bench.Output();
  EXPECT_EQ(bench.Output().find("Bench: watching"), std::string::npos) << bench.Output();
  close(listening);
}

// Started to ignore a hang-up (nohup, over an SSH session that may drop), the
// bench goes on serving its detectors when one comes.
TEST_F(BenchCli, AHangUpIgnoredAtTheStartStaysIgnored) {
  const std::string slow = SerialDetector("slow", {"--serial", "11111", "--reply-delay", "10"});
  driverig::Child bench({"/bin/sh",
                         "-c",
                         "trap '' HUP; exec \"$@\"",
                         "sh",
                         TRANSFER_UPDATER_CLI,
                         "--bench",
                         "--update-server",
                         url,
                         "--config-server",
                         "https://127.0.0.1:9",
                         "--wait",
                         "20",
                         "--record",
                         recordFile,
                         "--report",
                         report,
                         "--port",
                         slow,
                         "--count",
                         "1"});
  ASSERT_TRUE(bench.WaitForOutput(slow + ": loading: voice 1/4", 60)) << bench.Output();
  ASSERT_EQ(kill(bench.Pid(), SIGHUP), 0);
  EXPECT_EQ(bench.Wait(90), 0) << bench.Output();
  EXPECT_EQ(Jq(".result", report), "ok\n");
}

// A bench given --proxy hands it to each unit: every file request of the
// unit goes through that proxy.
TEST_F(BenchCli, HandsItsProxyToEachUnit) {
  testsupport::LoopbackProxy proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start(false, &error)) << error;
  const std::string port = SerialDetector("proxied", {"--serial", "11111"});
  auto bench = Bench({"--port", port, "--count", "1", "--proxy", proxy.Url()});
  EXPECT_EQ(bench->Wait(120), 0) << bench->Output();
  proxy.Stop();
  size_t files = 0;
  for (const std::string& line : proxy.Requests())
    if (line.rfind("GET " + url + "/api/get.php?", 0) == 0 && line.find("&sn=T11111") != std::string::npos) ++files;
  EXPECT_EQ(files, 4u) << bench->Output();
  EXPECT_EQ(Jq(".result", report), "ok\n");
}

}  // namespace

namespace {

// A port named to the bench that opens and never answers is a detector that
// failed, with its reason, and counts for --count (the bench waited for ever).
TEST_F(BenchCli, ANamedPortThatNeverAnswersIsAFailedUnit) {
  const std::string silent = SerialDetector("silent", {"--serial", "11111", "--silent-after", "0"});
  auto bench = Bench({"--port", silent, "--count", "1", "--wait", "3"});
  EXPECT_EQ(bench->Wait(60), 1) << bench->Output();
  const std::string out = bench->Output();
  EXPECT_NE(out.find("Bench: 1 detector finished: 0 updated, 1 failed"), std::string::npos) << out;
  EXPECT_EQ(Jq(".device + \"|\" + .result + \"|\" + .reason", report),
            silent + "|failed|no detector found: " + silent +
                " opens, but no detector answers its identification query\n");
}

// A detector that stops taking blocks for a while: its line says so, and says
// it is loading again once it answers; its update still ends well.
TEST_F(BenchCli, AStalledDetectorIsSaidNotToAnswerUntilItDoes) {
  const std::string stalling = SerialDetector("stalling",
                                              {"--serial", "11111", "--silent-at", "block:3:3", "--fault-load", "1"});
  auto bench = Bench({"--port", stalling, "--count", "1"});
  ASSERT_TRUE(bench->WaitForOutput(stalling + ": not answering: voice 1/4", 60)) << bench->Output();
  const size_t quietAt = bench->Output().find(stalling + ": not answering");
  EXPECT_EQ(bench->Wait(120), 0) << bench->Output();
  EXPECT_NE(bench->Output().find(stalling + ": loading: voice 1/4", quietAt), std::string::npos) << bench->Output();
  EXPECT_EQ(Jq(".result", report), "ok\n");
}

// A unit started by a bench that speaks another protocol refuses it in words
// and loads nothing.
TEST_F(BenchCli, AUnitRefusesABenchOfAnotherProtocol) {
  const std::string detector = SerialDetector("plain", {"--serial", "11111"});
  const auto unit = testsupport::Run({TRANSFER_UPDATER_CLI, "--bench-unit", "--port", detector, "--update-server", url,
                                      "--wait", "5"},
                                     "bench\tprotocol=1\n", std::chrono::seconds(60), {.err = testsupport::Sink::Pipe});
  EXPECT_NE(unit.err.find("the bench speaks unit protocol 1, this updater 3"), std::string::npos) << unit.err;
  EXPECT_EQ(unit.status, 2) << unit.err;
  EXPECT_NE(unit.out.find("end\tstatus=2"), std::string::npos) << unit.out;
  EXPECT_EQ(WholeLoads(dir + "/store-plain"), 0);
}

}  // namespace

namespace {

// A bench on a real terminal (tmux): what it shows, and keys typed to it.
class TmuxBench {
 public:
  TmuxBench(const std::string& dir, const std::vector<std::string>& argv)
      : m_socket("korvex-" + std::to_string(getpid())), m_exit(dir + "/tmux-exit") {
    std::string command;
    for (const auto& a : argv) command += "'" + a + "' ";
    command += "; echo \\$? > '" + m_exit +
               "'; sleep 600";  // \$: the status of the bench, not of the shell that starts tmux
    Tmux("new-session -d -x 150 -y 40 \"" + command + "\"");
  }
  ~TmuxBench() { Tmux("kill-server"); }
  std::string Screen() {
    return testsupport::Run({"tmux", "-L", m_socket, "capture-pane", "-p", "-S", "-100"}, "", std::chrono::seconds(20),
                            {.err = testsupport::Sink::Null})
        .out;
  }
  bool WaitForScreen(const std::string& text, int seconds, size_t count = 1) {
    for (int i = 0; i < seconds * 10; ++i) {
      const std::string screen = Screen();
      size_t found = 0;
      for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Keys one at a time, as a person types; a scanner's burst in one go.
  void Type(const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
      Tmux("send-keys " + key);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }
  void Scan(const std::string& digits) { Tmux("send-keys -l " + digits + " \\; send-keys Enter"); }
  int Exit(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      std::ifstream in(m_exit);
      int status = -1;
      if (in >> status) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

 private:
  void Tmux(const std::string& args) { std::system(("tmux -L " + m_socket + " " + args + " >/dev/null 2>&1").c_str()); }
  std::string m_socket, m_exit;
};

// --serials ask: each detector without a number is asked for, one at a time,
// on the bench's terminal; typed with a correction, or scanned; a number the
// record holds already and one that is no number are refused in words.
TEST_F(BenchCli, AskedNumbersAreTypedOrScannedOnTheBenchsTerminal) {
  const std::string first = SerialDetector("first", {"--serial", "none"});
  const std::string second = SerialDetector("second", {"--serial", "none"});
  TmuxBench bench(dir, BenchArgs({"--port", first, "--port", second, "--serials", "ask", "--count", "2"}));
  const std::string prompt =
      "has no serial number: type or scan the number on its label:";  // a pane drops trailing blanks
  ASSERT_TRUE(bench.WaitForScreen(prompt, 30)) << bench.Screen();
  bench.Type({"3", "0", "0", "0", "9", "BSpace", "1"});
  EXPECT_TRUE(bench.WaitForScreen(prompt + " 30001", 5)) << bench.Screen();
  bench.Type({"Enter"});
  // The second detector's turn: the same number, then no number, then a scan.
  ASSERT_TRUE(bench.WaitForScreen("30001", 30)) << bench.Screen();
  ASSERT_TRUE(bench.WaitForScreen(prompt, 30)) << bench.Screen();
  bench.Scan("30001");
  EXPECT_TRUE(bench.WaitForScreen("30001 is already in the record: typed for a unit", 20)) << bench.Screen();
  bench.Scan("12a45");
  EXPECT_TRUE(bench.WaitForScreen("12a45 is not a five-digit serial number", 20)) << bench.Screen();
  bench.Scan("30002");
  EXPECT_EQ(bench.Exit(120), 0) << bench.Screen();
  // Every live block was wiped before the next was drawn: a header left
  // behind would mean that keys echoed into the view threw its count off.
  EXPECT_EQ(bench.Screen().find("DEVICE "), std::string::npos) << bench.Screen();
  EXPECT_EQ(Jq("[.serial, .serial_source, .result] | join(\" \")", report).size(),
            2 * std::string("30001 typed ok\n").size())
      << testsupport::ReadFile(report);
  EXPECT_EQ(Jq("select(.serial == \"30001\") | .serial_source + \" \" + .result", report), "typed ok\n");
  EXPECT_EQ(Jq("select(.serial == \"30002\") | .serial_source + \" \" + .result", report), "typed ok\n");
  EXPECT_EQ(SerialState("30001"), "confirmed");
  EXPECT_EQ(SerialState("30002"), "confirmed");
  EXPECT_EQ(SerialState("12345"), "none");
}

// A detector unplugged while it is asked for its number is asked no more:
// the question goes, and the unit ends without a number.
TEST_F(BenchCli, ADetectorUnpluggedWhileAskedIsAskedNoMore) {
  const std::string detector = SerialDetector("first", {"--serial", "none"});
  TmuxBench bench(dir,
                  {TRANSFER_UPDATER_CLI, "--bench", "--update-server", url, "--config-server", "https://127.0.0.1:9",
                   "--wait", "20", "--record", recordFile, "--port", detector, "--serials", "ask", "--count", "1"});
  ASSERT_TRUE(bench.WaitForScreen("type or scan the number on its label:", 30)) << bench.Screen();
  detectors.clear();  // its simulator ends: its port goes
  EXPECT_EQ(bench.Exit(60), 1) << bench.Screen();
  EXPECT_TRUE(bench.WaitForScreen("no serial number given: the detector was unplugged while it was asked", 5))
      << bench.Screen();
  EXPECT_EQ(bench.Screen().find("type or scan"), std::string::npos) << bench.Screen();
}

// A number scanned while no detector is asked for one answers nothing, and
// the technician is told so (instead of the scan vanishing unsaid).
TEST_F(BenchCli, ANumberScannedBeforeAnyQuestionIsSaidToBeLeftAside) {
  TmuxBench bench(dir, {TRANSFER_UPDATER_CLI, "--bench", "--update-server", url, "--config-server",
                        "https://127.0.0.1:9", "--record", recordFile, "--port", dir + "/no-port", "--serials", "ask"});
  ASSERT_TRUE(bench.WaitForScreen("Bench: watching", 20)) << bench.Screen();
  bench.Scan("30009");
  EXPECT_TRUE(
      bench.WaitForScreen("Bench: 30009 was typed while no detector was asked for its number, and was left aside", 10))
      << bench.Screen();
  bench.Type({"C-c"});
  EXPECT_EQ(bench.Exit(20), 0) << bench.Screen();
}

TEST_F(BenchCli, AskingNeedsATerminal) {
  const std::string detector = SerialDetector("plain", {"--serial", "none"});
  auto bench = Bench({"--port", detector, "--serials", "ask", "--count", "1"});
  EXPECT_EQ(bench->Wait(20), 2) << bench->Output();
  EXPECT_NE(bench->Output().find("--serials ask: "), std::string::npos) << bench->Output();
}

}  // namespace

namespace {

// An update server out of reach is said before any detector is touched, and
// the bench ends (each unit failed with status 4 on its own before).
TEST_F(BenchCli, AnUpdateServerOutOfReachIsSaidAtTheStart) {
  const std::string detector = SerialDetector("plain", {"--serial", "11111"});
  std::vector<std::string> args = {TRANSFER_UPDATER_CLI,
                                   "--bench",
                                   "--update-server",
                                   "http://127.0.0.1:9",
                                   "--config-server",
                                   "https://127.0.0.1:9",
                                   "--report",
                                   report,
                                   "--record",
                                   recordFile,
                                   "--port",
                                   detector,
                                   "--count",
                                   "1"};
  driverig::Child bench(args);
  EXPECT_EQ(bench.Wait(60), 4) << bench.Output();
  EXPECT_NE(bench.Output().find("Bench: the update server http://127.0.0.1:9 cannot be reached: "), std::string::npos)
      << bench.Output();
  EXPECT_NE(bench.Output().find("; no detector was touched"), std::string::npos) << bench.Output();
  EXPECT_EQ(WholeLoads(dir + "/store-plain"), 0);
  EXPECT_FALSE(fs::exists(report) && !testsupport::ReadFile(report).empty()) << testsupport::ReadFile(report);
}

// A file that fails its check before any load: the unit's report holds no file
// as loaded, and the detector was given nothing.
TEST_F(BenchCli, AFileThatFailsItsCheckIsRecordedAsNoneLoaded) {
  std::vector<std::string> args = {
      TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0", "--size", "firmware=200000"};
  driverig::Child tooLarge(args);
  const std::string line = tooLarge.FirstLine();
  url = line.substr(0, line.find(' '));
  const std::string detector = SerialDetector("plain", {"--serial", "11111"});
  auto bench = Bench({"--port", detector, "--count", "1"});
  EXPECT_EQ(bench->Wait(90), 1) << bench->Output();
  EXPECT_EQ(Jq(".result + \"|\" + (.files | length | tostring)", report), "failed|0\n");
  EXPECT_EQ(WholeLoads(dir + "/store-plain"), 0);
}

// The README's service-bench example against the simulators, as written there
// (its placeholders filled in), and the header row it shows for --export csv.
TEST_F(BenchCli, TheReadmesBenchExampleRunsAsWritten) {
  const auto readme = Lines(testsupport::ReadFile(std::string(KORVEX_SOURCE_DIR) + "/README.md"));
  const std::string program = "build/app/console/korvex-updater-cli --bench ";
  std::string command, header;
  for (const auto& line : readme) {
    if (line.rfind(program, 0) == 0) command = line;
    if (line.rfind("began,ended,", 0) == 0) header = line;
  }
  ASSERT_FALSE(command.empty()) << "no bench example on the simulators";
  ASSERT_FALSE(header.empty()) << "no header row of --export csv";
  const std::map<std::string, std::string> filled = {{"build/", std::string(KORVEX_BINARY_DIR) + "/"},
                                                     {"http://127.0.0.1:PORT", url},
                                                     {"/dev/pts/N", SerialDetector("numbered", {"--serial", "11111"})},
                                                     {"/dev/pts/M", SerialDetector("unnumbered", {"--serial", "none"})},
                                                     {"bench.jsonl", report}};
  for (const auto& [placeholder, value] : filled) {
    const size_t at = command.find(placeholder);
    ASSERT_NE(at, std::string::npos) << placeholder << " in " << command;
    command.replace(at, placeholder.size(), value);
  }
  EXPECT_EQ(std::system((command + " > " + dir + "/bench.out 2>&1").c_str()), 0)
      << testsupport::ReadFile(dir + "/bench.out");
  EXPECT_EQ(Jq(".result", report), "ok\nok\n");
  const auto exported = testsupport::Run({TRANSFER_UPDATER_CLI, "--export", "csv"}, "", std::chrono::seconds(60),
                                         {.err = testsupport::Sink::Null});
  EXPECT_EQ(exported.out.substr(0, exported.out.find('\n') + 1), header + "\r\n");  // CSV ends its rows with CR LF
}

}  // namespace
