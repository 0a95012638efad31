// The drive watch beside the drive workers: a second detector drive never takes
// over the identified detector's update, and the watch goes on polling while the
// workers read which drive to write (run under ThreadSanitizer as well).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "drive/DriveTable.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/DialogFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kOk = "Updating OK\r\n";

void HoldUpdateFiles() {
  const uint32_t lengths[4] = {3000, 1000, 24, 2048};
  for (int k = 0; k < 4; ++k) {
    const auto bytes = driverig::MakeUpdateFile(k == Firmware ? 1 : 2, lengths[k], static_cast<uint8_t>(13 * k + 3));
    auto slot = UpdateFileSlotOf(static_cast<UpdateFileKind>(k));
    std::copy(bytes.begin(), bytes.end(), slot.data);
    slot.size->store(static_cast<uint32_t>(bytes.size()));
    UpdateFileLoadable[k] = 1;
  }
  DownloadState = 3;  // held from an earlier update: DOWNLOAD loads them at once
}

class DriveWatchTest : public ::testing::Test {
 protected:
  DriveWatchTest() { ResetDeviceStateForTest(); }
  ~DriveWatchTest() override {
    window.BeginClosing();
    if (dlg) dlg->Shutdown();
    ResetDeviceStateForTest();
  }
  // The dialog on the drive tests' timing.
  void Open(UpdaterConfig config) {
    config.timing = driverig::DriveTestTiming();
    dlg = std::make_unique<CserialDlg>(window, config);
    window.AddObserver(&boxes);
    window.Attach(*dlg);
    window.StartTimer(99, 5);  // a tick the dialog ignores: the loop looks at the state often
  }
  bool WaitForBoxes(size_t n) {
    return window.RunUntil([&] { return boxes.texts.size() >= n; }, 30s);
  }

  ui::ConsoleWindow window;
  testsupport::MessageBoxRecorder boxes;
  std::unique_ptr<CserialDlg> dlg;
};

// Detector A is identified; then detector B is plugged in, on a drive that is
// examined before A's. DOWNLOAD still updates A, and B only once A has gone.
TEST_F(DriveWatchTest, SecondMarkedDriveNeverTakesOverTheUpdate) {
  driverig::DriveRig a("K-ST0012345"), b("OLVB0054321");
  UpdaterConfig config = a.Config();
  config.driveRoot.clear();
  config.driveVolume.clear();
  config.driveTable = [&] { return std::vector<platform::DriveDescriptor>{b.Descriptor(), a.Descriptor()}; };
  Open(config);
  b.Unplug();
  dlg->ScanDrives();
  ASSERT_EQ(DetectorConnected.load(), 1);
  ASSERT_STREQ(DetectorSerial, "12345");

  b.Plug();
  for (int poll = 0; poll < 3; ++poll) dlg->ScanDrives();
  EXPECT_EQ(DriveRoot, a.root + "/");
  EXPECT_STREQ(DetectorModel, "KorvexSolT");
  EXPECT_STREQ(DetectorSerial, "12345");

  driverig::SimulatedDetector detectorA(a), detectorB(b);
  HoldUpdateFiles();
  ASSERT_TRUE(window.Click(IDC_DOWNLOAD));
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kOk});
  ASSERT_TRUE(window.RunUntil([&] { return detectorA.Loads() == 4; }, 10s));
  detectorA.Stop();
  detectorB.Stop();
  EXPECT_EQ(detectorB.Loads(), 0);
  EXPECT_FALSE(std::filesystem::exists(b.root + "/test.msc"));

  // A pulled out: that is its removal, and the poll after it finds B.
  ASSERT_TRUE(window.RunUntil([&] { return DownloadState.load() == 3; }, 10s));
  a.Unplug();
  dlg->ScanDrives();
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_EQ(DownloadState.load(), 0);
  dlg->ScanDrives();
  EXPECT_EQ(DetectorConnected.load(), 1);
  EXPECT_STREQ(DetectorModel, "OlvantaQT");
  EXPECT_STREQ(DetectorSerial, "54321");
  EXPECT_EQ(DriveRoot, b.root + "/");
}

// The watch polls as fast as it can while the serial-number load and then a
// reload of the held files (DownloadState 3) read which drive to write. Both
// must find the detector's drive, and ThreadSanitizer must find no race.
TEST_F(DriveWatchTest, WatchPollsWhileWorkersReadTheDrive) {
  driverig::DriveRig rig("K-ST00");
  struct WorkIn {
    explicit WorkIn(const std::string& dir) { std::filesystem::current_path(dir); }
    ~WorkIn() { std::filesystem::current_path(old); }
    std::filesystem::path old = std::filesystem::current_path();
  } workIn(rig.dir);  // where INPUT writes SN_update.sn
  Open(rig.Config());
  dlg->ScanDrives();
  ASSERT_TRUE(window.IsControlVisible(IDC_INPUT));
  driverig::SimulatedDetector detector(rig);
  window.StartTimer(PollTimer, 1);

  window.TypeText(IDC_SERIAL_NUMBER, "54321");
  ASSERT_TRUE(window.Click(IDC_INPUT));
  ASSERT_TRUE(window.RunUntil([&] { return window.IsControlEnabled(IDC_DOWNLOAD); }, 30s));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Serial number 54321 is loaded !!!"});

  HoldUpdateFiles();
  ASSERT_TRUE(window.Click(IDC_DOWNLOAD));
  ASSERT_TRUE(WaitForBoxes(2));
  EXPECT_EQ(boxes.texts.back(), kOk);
  ASSERT_TRUE(window.RunUntil([&] { return detector.Loads() == 5; }, 10s));
  detector.Stop();
  for (const auto& line : rig.LoadLines()) EXPECT_NE(line.find("accepted"), std::string::npos) << line;
}

}  // namespace
