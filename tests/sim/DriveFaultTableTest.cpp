// One table of the faults a drive update meets, each row run by the drive
// transfer worker against simulated detectors on real image files and folders:
// A, the identified detector, and B, a second detector drive that the system
// lists before A. Every row ends within a bound with its message, loads nothing
// that is bad or comes after a bad file, and never writes to B.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "drive/DriveSteps.h"
#include "drive/DriveTable.h"
#include "drive/DriveWorkers.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/DialogFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kOk = "Updating OK\r\n";
constexpr const char* kFailed = "Failed To Upload Data. Please Retry";
constexpr const char* kNotCorrect = "File is not correct";
constexpr int kWatchTimer = 99;

enum class Fault {
  VolumeGoneBeforeTheFirstFile,
  VolumeGoneBetweenFiles,
  VolumeGoneAfterTheLastFileIsWritten,  // before its load command
  ReadOnlyVolume,
  FullVolume,
  LinkInPlaceOfTestMsc,
  SecondDriveAppearsMidRun,
  DriveReplacedBySecondMidRun,
  HtmlPageInPlaceOfAFile,
};

struct FaultRow {
  const char* name;
  Fault fault;
  const char* message;  // the one box of the run
  int loads;            // files A loads: those before the fault
};
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

// A small tmpfs over a folder: a real file system that refuses writes, read-only
// or full. It lives in a mount namespace of the test thread's own (threads started
// from it later share it), so nothing of it is seen outside this process.
class ScratchMount {
 public:
  ScratchMount(const std::string& path, unsigned long flags, const std::string& options) : m_path(path) {
    static bool ownNamespace = unshare(CLONE_NEWNS) == 0 &&
                               mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!ownNamespace) {
      m_error = std::string("no mount namespace of its own: ") + std::strerror(errno);
      return;
    }
    if (mount("tmpfs", path.c_str(), "tmpfs", flags, options.c_str()) != 0)
      m_error = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  ~ScratchMount() {
    if (m_error.empty()) umount2(m_path.c_str(), MNT_DETACH);
  }
  const std::string& Error() const { return m_error; }

 private:
  std::string m_path;
  std::string m_error;
};

class DriveFaultTableTest : public ::testing::TestWithParam<FaultRow> {
 protected:
  DriveFaultTableTest() {
    ResetDeviceStateForTest();
    window.AddObserver(&boxes);
    window.Attach(dlg);
    window.StartTimer(kWatchTimer, 5);  // a tick the dialog ignores: the loop looks at the state often
    b.Unplug();
    const uint32_t lengths[4] = {12000, 1000, 24, 2048};
    for (int k = 0; k < 4; ++k) {
      files[k] = driverig::MakeUpdateFile(k == Firmware ? 1 : 2, lengths[k], static_cast<uint8_t>(31 * k + 5));
      Put(static_cast<UpdateFileKind>(k), files[k]);
    }
  }
  ~DriveFaultTableTest() override {
    window.BeginClosing();
    dlg.Shutdown();
    if (detectorA) detectorA->Stop();
    if (detectorB) detectorB->Stop();
    ResetDeviceStateForTest();
  }

  static void Put(UpdateFileKind kind, const std::vector<uint8_t>& bytes) { driverig::PutUpdateFile(kind, bytes); }
  // Both drives as the system lists them (B first), no --drive, the drive
  // tests' timing, and the row's hook at the worker's steps.
  UpdaterConfig RunConfig() {
    UpdaterConfig c = a.Config(driverig::DriveTestTiming());
    c.driveRoot.clear();
    c.driveVolume.clear();
    c.driveTable = [this] { return std::vector<platform::DriveDescriptor>{b.Descriptor(), a.Descriptor()}; };
    c.driveStepHook = DriveStepHook([this](DriveStep s, int k) {
      if (atStep) atStep(s, k);
    });
    return c;
  }
  // Sector 0 of a rig's volume, wherever the volume went.
  static std::vector<uint8_t> SectorZero(const driverig::DriveRig& rig) {
    for (const std::string& at : {rig.image, rig.image + ".out", rig.image + ".unplugged"}) {
      auto bytes = driverig::ReadFile(at);
      if (bytes.size() >= 512) return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512);
    }
    return {};
  }
  // Acts at one step of one file, once detector A has loaded what came before.
  void At(DriveStep step, UpdateFileKind kind, int loadsBefore, std::function<void()> act) {
    atStep = [this, step, kind, loadsBefore, act](DriveStep s, int k) {
      if (s != step || k != kind) return;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (detectorA->Loads() < loadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
      act();
    };
  }

  driverig::DriveRig a{"K-ST0012345"};
  driverig::DriveRig b{"OLVB0054321"};
  const std::vector<uint8_t> bootA = a.ReadSector(0);
  const std::vector<uint8_t> bootB = b.ReadSector(0);
  ui::ConsoleWindow window;
  testsupport::MessageBoxRecorder boxes;
  std::function<void(DriveStep, int)> atStep;  // set before the worker starts
  CserialDlg dlg{window, RunConfig()};
  std::vector<uint8_t> files[4];
  // Started after the row has set up its fault, so that they see its mounts.
  std::optional<driverig::SimulatedDetector> detectorA, detectorB;
  std::atomic<bool> workerDone{false};
};

TEST_P(DriveFaultTableTest, EndsWithItsMessageAndLoadsNothingBad) {
  const FaultRow& row = GetParam();
  dlg.ScanDrives();
  ASSERT_EQ(DetectorConnected.load(), 1);
  ASSERT_STREQ(DetectorSerial, "12345");

  std::optional<ScratchMount> mount;
  const std::string outside = a.dir + "/outside.bin";
  bool watch = false;
  switch (row.fault) {
    case Fault::VolumeGoneBeforeTheFirstFile: a.Unplug(); break;
    case Fault::VolumeGoneBetweenFiles: At(DriveStep::FileDone, Voice, 1, [&] { a.Unplug(); }); break;
    case Fault::VolumeGoneAfterTheLastFileIsWritten:
      At(DriveStep::FileWritten, Firmware, 3, [&] { a.Unplug(); });
      break;
    case Fault::ReadOnlyVolume: mount.emplace(a.root, MS_RDONLY, "size=64k"); break;
    case Fault::FullVolume: mount.emplace(a.root, 0, "size=8k"); break;  // room for 8192 of the 13024 voice bytes
    case Fault::LinkInPlaceOfTestMsc:
      std::ofstream(outside) << "not the detector's";
      std::filesystem::create_symlink(outside, a.root + "/test.msc");
      break;
    case Fault::SecondDriveAppearsMidRun:
      At(DriveStep::FileDone, Voice, 1, [&] { b.Plug(); });
      watch = true;
      break;
    case Fault::DriveReplacedBySecondMidRun:
      At(DriveStep::FileDone, Voice, 1, [&] {
        a.Unplug();
        b.Plug();
      });
      break;
    case Fault::HtmlPageInPlaceOfAFile: {
      const std::string page = "<!DOCTYPE html><html><head><title>Sign in to the network</title></head></html>\n";
      Put(Database, std::vector<uint8_t>(page.begin(), page.end()));
      break;
    }
  }
  if (mount && !mount->Error().empty()) GTEST_SKIP() << mount->Error();
  detectorA.emplace(a);
  detectorB.emplace(b);
  if (watch) window.StartTimer(PollTimer, static_cast<int>(dlg.Config().timing.pollPeriod.count()));

  window.EnableControl(IDC_DOWNLOAD, false);
  DownloadState = 2;
  dlg.Workers().Start([this] {
    DriveTransferWorker(dlg);
    workerDone = true;
  });
  ASSERT_TRUE(window.RunUntil([&] { return workerDone.load() && !boxes.texts.empty(); }, 30s))
      << "the run has not ended";
  if (watch) {
    // Polls after the run keep to the identified detector.
    const int ticks = 10;
    for (int i = 0; i < ticks; ++i) window.RunUntil([] { return false; }, dlg.Config().timing.pollPeriod);
    EXPECT_EQ(DriveRoot, a.root + "/");
    EXPECT_STREQ(DetectorSerial, "12345");
  }
  window.RunUntil([&] { return detectorA->Loads() >= row.loads; }, 10s);
  detectorA->Stop();
  detectorB->Stop();

  EXPECT_EQ(boxes.texts, std::vector<std::string>{row.message});
  EXPECT_EQ(boxes.icons[0], row.message == kOk ? ui::MessageIcon::Warning : ui::MessageIcon::None);
  EXPECT_EQ(DownloadState.load(), row.message == kOk ? 3 : 0);
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));

  // A loaded the files before the fault, each whole, and no command is left
  // waiting on its volume for anything after them.
  const auto lines = a.LoadLines();
  EXPECT_EQ(detectorA->Loads(), row.loads);
  ASSERT_EQ(lines.size(), static_cast<size_t>(row.loads));
  for (int order = 1; order <= row.loads; ++order) {
    SCOPED_TRACE(order);
    EXPECT_NE(lines[order - 1].find("accepted"), std::string::npos) << lines[order - 1];
    auto expected = files[order - 1];
    expected[256] = '#';
    EXPECT_EQ(a.LoadedFile(order), expected);
  }
  EXPECT_EQ(SectorZero(a), bootA);

  // B is never written.
  EXPECT_EQ(detectorB->Loads(), 0);
  EXPECT_FALSE(std::filesystem::exists(b.root + "/test.msc"));
  EXPECT_EQ(SectorZero(b), bootB);
  if (row.fault == Fault::LinkInPlaceOfTestMsc) {
    const auto kept = driverig::ReadFile(outside);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "not the detector's");
    EXPECT_TRUE(std::filesystem::is_symlink(a.root + "/test.msc"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DriveFaultTableTest,
    ::testing::Values(FaultRow{"VolumeGoneBeforeTheFirstFile", Fault::VolumeGoneBeforeTheFirstFile, kFailed, 0},
                      FaultRow{"VolumeGoneBetweenFiles", Fault::VolumeGoneBetweenFiles, kFailed, 1},
                      FaultRow{"VolumeGoneAfterTheLastFileIsWritten", Fault::VolumeGoneAfterTheLastFileIsWritten,
                               kFailed, 3},
                      FaultRow{"ReadOnlyVolume", Fault::ReadOnlyVolume, kFailed, 0},
                      FaultRow{"FullVolume", Fault::FullVolume, kFailed, 0},
                      FaultRow{"LinkInPlaceOfTestMsc", Fault::LinkInPlaceOfTestMsc, kFailed, 0},
                      // A goes on with the update; B, seen mid-run, is left alone.
                      FaultRow{"SecondDriveAppearsMidRun", Fault::SecondDriveAppearsMidRun, kOk, 4},
                      FaultRow{"DriveReplacedBySecondMidRun", Fault::DriveReplacedBySecondMidRun, kFailed, 1},
                      FaultRow{"HtmlPageInPlaceOfAFile", Fault::HtmlPageInPlaceOfAFile, kNotCorrect, 0}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
