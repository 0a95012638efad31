// A drive detector without a serial number gets one: INPUT writes the
// serial-number file, the drive worker loads it through "test.msc" and the load
// command, and the simulated detector stores it in its volume label.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "platform/Drives.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/DialogFixture.h"

namespace {

using namespace std::chrono_literals;

class DriveSerialNumberTest : public ::testing::Test {
 protected:
  DriveSerialNumberTest() {
    ResetDeviceStateForTest();
    oldDir = std::filesystem::current_path();
    std::filesystem::current_path(rig.dir);  // where INPUT writes SN_update.sn
    window.AddObserver(&boxes);
    window.Attach(dlg);
    window.StartTimer(99, 5);  // a tick the dialog ignores: the loop looks at the state often
  }
  ~DriveSerialNumberTest() override {
    window.BeginClosing();
    dlg.Shutdown();
    stop = true;
    if (detectorThread.joinable()) detectorThread.join();
    std::filesystem::current_path(oldDir);
    ResetDeviceStateForTest();
  }
  void StartDetector() {
    detector = std::make_unique<DriveModeDetector>(rig.DetectorOptions());
    detectorThread = std::thread([this] { detector->Run(stop); });
  }
  void Identify() {
    dlg.ScanDrives();
    ASSERT_EQ(DetectorConnected.load(), 1);
    ASSERT_TRUE(window.IsControlVisible(IDC_INPUT));
    ASSERT_TRUE(window.IsControlEnabled(IDC_INPUT));
  }
  void Input(const std::string& number) {
    window.TypeText(IDC_SERIAL_NUMBER, number);
    ASSERT_TRUE(window.Click(IDC_INPUT));
  }

  driverig::DriveRig rig{"K-ST00"};
  std::filesystem::path oldDir;
  ui::ConsoleWindow window;
  testsupport::MessageBoxRecorder boxes;
  CserialDlg dlg{window, rig.Config(Timing{}.ScaledDown(50))};
  std::unique_ptr<DriveModeDetector> detector;
  std::thread detectorThread;
  std::atomic<bool> stop{false};
};

TEST_F(DriveSerialNumberTest, LoadsTheNumberAndTheDetectorReportsIt) {
  testsupport::SerialLoadedTimerWatch timerStarts;
  window.AddObserver(&timerStarts);
  StartDetector();
  Identify();
  Input("54321");
  // DOWNLOAD is offered once the watch reads the number in the label again.
  ASSERT_TRUE(window.RunUntil(
      [&] {
        if (SerialNumberLoadState.load() == SerialLoadChecking) dlg.ScanDrives();
        return window.IsControlEnabled(IDC_DOWNLOAD);
      },
      20s));
  window.RemoveObserver(&timerStarts);
  ASSERT_EQ(boxes.texts, std::vector<std::string>{"Serial number 54321 is loaded !!!"});
  EXPECT_EQ(timerStarts.statesSeen, (std::vector<std::pair<int, int>>{{0, SerialLoadLoaded}}));
  EXPECT_EQ(boxes.icons[0], ui::MessageIcon::Information);
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(rig.dir + "/SN_update.sn"));

  ASSERT_TRUE(window.RunUntil([&] { return rig.LoadLines().size() == 1; }, 10s));
  EXPECT_EQ(rig.LoadLines()[0], "1 accepted size=1031 type=1 offset=131072 length=7");
  const auto loaded = rig.LoadedFile(1);
  ASSERT_EQ(loaded.size(), 1031u);
  EXPECT_EQ(loaded[256], '#');
  EXPECT_EQ(std::string(loaded.end() - 7, loaded.end()), "0054321");

  // The detector now carries the number in its label: reconnected, it is known.
  ASSERT_TRUE(window.RunUntil([&] { return platform::ReadVolumeLabel(rig.image) == "K-ST0054321"; }, 10s));
  std::filesystem::rename(rig.image, rig.image + ".out");
  dlg.ScanDrives();
  ASSERT_EQ(DetectorConnected.load(), 0);
  std::filesystem::rename(rig.image + ".out", rig.image);
  dlg.ScanDrives();
  EXPECT_STREQ(DetectorSerial, "54321");
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));
  EXPECT_FALSE(window.IsControlVisible(IDC_INPUT));
}

TEST_F(DriveSerialNumberTest, DriveGoneBeforeTheLoadWritesNothingAndSaysNothing) {
  Identify();
  std::filesystem::rename(rig.image, rig.image + ".out");  // unplugged; the watch has not noticed yet
  const auto volumeBefore = driverig::ReadFile(rig.image + ".out");
  Input("12345");
  ASSERT_TRUE(window.RunUntil([&] { return !std::filesystem::exists(rig.dir + "/SN_update.sn"); }, 10s));
  dlg.Workers().StopAll();  // joins the worker
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_FALSE(std::filesystem::exists(rig.root + "/test.msc"));
  EXPECT_EQ(driverig::ReadFile(rig.image + ".out"), volumeBefore);  // no load command
  EXPECT_FALSE(window.IsTimerRunning(SerialLoadedTimer));
  EXPECT_EQ(DownloadState.load(), 0);
}

}  // namespace
