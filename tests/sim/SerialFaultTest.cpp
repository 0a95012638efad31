// Faults of the detector during a serial update, at every step of the loading
// exchange: it falls silent, vanishes (unplugged) or answers garbage. Every run
// must end with "Updating Fail" in bounded time, send nothing after the failed
// file, and leave the updater quiet. Real pseudo-terminals and both simulators.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "app/ControlIds.h"
#include "core/DeviceState.h"
#include "tests/sim/TransferSupport.h"
#include "tests/sim/UpdateRig.h"

namespace {

using namespace std::chrono_literals;
using updaterig::Rig;
using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// KorvexSol: voice, database, radar firmware ('s' loads 1 to 3), then the
// firmware as an upper image ('u', load 4).
const std::vector<std::string> kServerFiles = {"--size",        "voice=3000",    "--size",
                                               "database=2000", "--size",        "radar=1024",
                                               "--size",        "firmware=2000", "--firmware-offset",
                                               "8192"};
const std::vector<std::string> kDetectorSizes = {"--unit-size",        "1024", "--image-unit-size", "1024",
                                                 "--image-unit-count", "16"};

struct FaultRow {
  const char* kind;  // silent, vanish, garbage
  const char* step;  // the simulator's step, with its block
  int load;          // the load it applies to (1-based)
  int failedIndex;   // TransferFileIndex of the file that fails
};

void PrintTo(const FaultRow& row, std::ostream* os) {
  *os << row.kind << " at " << row.step << " of load " << row.load;
}

std::string RowName(const testing::TestParamInfo<FaultRow>& info) {
  std::string name = std::string(info.param.kind) + "_" + info.param.step;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class SerialFault : public testing::TestWithParam<FaultRow> {};

TEST_P(SerialFault, EndsWithUpdatingFailAndNothingAfter) {
  const FaultRow& row = GetParam();
  std::vector<std::string> detector = kDetectorSizes;
  detector.push_back("--fault-load");
  detector.push_back(std::to_string(row.load));
  detector.push_back(std::string("--") + row.kind + "-at");
  detector.push_back(row.step);
  Rig rig("KorvexSol", detector, kServerFiles);

  ASSERT_TRUE(rig.Click());
  const auto start = Clock::now();
  const double cpuStart = ProcessCpuSeconds();
  ASSERT_TRUE(rig.WaitForEnd(0, 30s)) << "the run did not end";
  const double wall = Seconds(Clock::now() - start);
  const double cpu = ProcessCpuSeconds() - cpuStart;

  EXPECT_EQ(rig.recorder.boxes, std::vector<std::string>{"Updating Fail"});
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_EQ(TransferFileIndex.load(), row.failedIndex);
  EXPECT_TRUE(rig.window.ControlState(IDC_DOWNLOAD).enabled);
  // Waiting for a detector that does not answer costs no core.
  EXPECT_LT(cpu, 0.75 * wall + 0.2) << "cpu " << cpu << " s over " << wall << " s";

  // After the failure the updater is quiet: no reader or worker spins on a
  // port that is gone or silent.
  const double quietStart = ProcessCpuSeconds();
  rig.window.RunUntil([] { return false; }, 1s);
  EXPECT_LT(ProcessCpuSeconds() - quietStart, 0.3);

  // Nothing was sent after the failed file: no later load began.
  rig.detector->Stop();
  const auto loads = transfersim::StoredLoads(rig.store);
  EXPECT_LE(loads.size(), static_cast<size_t>(row.load)) << "a file after the failed one was sent";
  for (size_t i = 0; i + 1 < loads.size(); ++i) EXPECT_EQ(loads[i].name.find("incomplete"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SerialFault,
                         testing::Values(FaultRow{"silent", "start", 1, 0}, FaultRow{"vanish", "start", 1, 0},
                                         FaultRow{"garbage", "start", 1, 0},
                                         // The go-ahead's answer is the size reply; garbage there is
                                         // a memory of 0xFFFFFFFF units of 0xFFFFFFFF bytes.
                                         FaultRow{"silent", "size-reply", 1, 0}, FaultRow{"vanish", "size-reply", 1, 0},
                                         FaultRow{"garbage", "size-reply", 1, 0}, FaultRow{"silent", "erase", 4, 3},
                                         FaultRow{"vanish", "erase", 4, 3}, FaultRow{"garbage", "erase", 4, 3},
                                         FaultRow{"silent", "size-packet", 2, 1},
                                         FaultRow{"vanish", "size-packet", 2, 1},
                                         FaultRow{"garbage", "size-packet", 2, 1}, FaultRow{"silent", "block:2", 1, 0},
                                         FaultRow{"vanish", "block:2", 1, 0}, FaultRow{"garbage", "block:2", 1, 0},
                                         FaultRow{"silent", "checksum:2", 3, 2}, FaultRow{"vanish", "checksum:2", 3, 2},
                                         FaultRow{"garbage", "checksum:2", 3, 2},
                                         // Right after the first file was loaded whole.
                                         FaultRow{"silent", "between", 1, 1}, FaultRow{"vanish", "between", 1, 1},
                                         FaultRow{"garbage", "between", 1, 1}),
                         RowName);

// Unplugged in the middle of a file, on the real poll period: the run fails at
// once, not after ten retries of three seconds each on a port that is gone.
TEST(SerialUnplug, MidTransferFailsWithinSecondsAndTheUpdaterStaysQuiet) {
  Timing timing = Timing{}.ScaledDown(20);
  timing.pollPeriod = Timing{}.pollPeriod;
  Rig rig("KorvexSol", {"--unit-size", "1024", "--vanish-at", "block:3"}, {"--size", "voice=6000"}, timing);
  ASSERT_TRUE(rig.Click(30s));

  Clock::time_point gone{};
  ASSERT_TRUE(rig.window.RunUntil([&] { return !rig.detector->Running(); }, 60s)) << "the detector never vanished";
  gone = Clock::now();
  const double cpuStart = ProcessCpuSeconds();
  ASSERT_TRUE(rig.WaitForEnd(0, 20s)) << "no end 20 s after the unplug";
  const double afterUnplug = Seconds(Clock::now() - gone);
  EXPECT_LT(afterUnplug, 5.0);
  EXPECT_LT(ProcessCpuSeconds() - cpuStart, 0.75 * afterUnplug + 0.2);
  EXPECT_EQ(rig.recorder.boxes, std::vector<std::string>{"Updating Fail"});
  EXPECT_EQ(DownloadState.load(), 0);

  // The next poll drops the vanished detector; its port object is gone too.
  ASSERT_TRUE(rig.window.RunUntil([&] { return DetectorConnected.load() == 0 && rig.dlg->m_livePorts.empty(); }, 10s));
  EXPECT_EQ(rig.dlg->m_pComm, nullptr);
  EXPECT_FALSE(rig.window.ControlState(IDC_DOWNLOAD).enabled);
}

// A person (or a script) who clicks DOWNLOAD the instant it is enabled after an
// update loads the held files again; no new download starts.
class ClickProbe : public ui::ConsoleWindow::Observer {
 public:
  explicit ClickProbe(ui::ConsoleWindow& window) : m_window(window) {}
  void OnEnabled(int id, bool enabled) override {
    if (id != IDC_DOWNLOAD || !enabled || !armed || clicked) return;
    clicked = true;
    stateSeen = DownloadState.load();
    m_window.Click(IDC_DOWNLOAD);  // inside the enabling call itself
  }
  bool armed = false;
  bool clicked = false;
  int stateSeen = -1;

 private:
  ui::ConsoleWindow& m_window;
};

TEST(SerialUpdateEnd, DownloadClickedTheInstantItIsEnabledLoadsTheHeldFiles) {
  Rig rig("KorvexSol", kDetectorSizes, kServerFiles);
  ClickProbe probe(rig.window);
  rig.window.AddObserver(&probe);
  ASSERT_TRUE(rig.Click());
  probe.armed = true;
  ASSERT_TRUE(rig.window.RunUntil([&] { return rig.recorder.boxes.size() >= 2 && DownloadState.load() == 3; }, 60s))
      << "the second run did not end";
  ASSERT_TRUE(probe.clicked);
  EXPECT_EQ(probe.stateSeen, 3) << "DOWNLOAD was enabled before the held files were published";
  EXPECT_EQ(rig.recorder.boxes, (std::vector<std::string>{"Updating OK\r\n", "Updating OK\r\n"}));
  EXPECT_EQ(rig.Requests(), 4u) << "the fast click started a new download";
  rig.detector->Stop();
  EXPECT_EQ(transfersim::StoredLoads(rig.store).size(), 8u);
}

}  // namespace
