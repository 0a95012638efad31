// The drive watch on real image files named with --drive: a detector attached at
// start-up, identification from the label that libblkid reads, removal, and the
// drives left alone while an update runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "platform/VolumeClaim.h"
#include "tests/sim/DriveRig.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReconnect = "Please disconnect and then reconnect the unit";
constexpr const char* kInput = "Please input serial number";

// Counts each change of the prompt as well as keeping its distinct texts: a blinking prompt
// repeats the same two texts, so the set stops growing while the count shows that the blinking
// goes on.
class PromptWatch : public ui::ConsoleWindow::Observer {
 public:
  void OnText(int id, const std::string& text) override {
    if (id == IDC_PROMPT) {
      seen.insert(text);
      ++changes;
    }
  }
  std::set<std::string> seen;
  int changes = 0;
};

class DriveScanTest : public ::testing::Test {
 protected:
  explicit DriveScanTest(const std::string& label = "K-ST0012345") : rig(label) {
    ResetDeviceStateForTest();
    window.AddObserver(&prompts);
    window.Attach(dlg);
  }
  ~DriveScanTest() override {
    window.BeginClosing();
    dlg.Shutdown();
    ResetDeviceStateForTest();
  }
  void Unplug() { std::rename(rig.image.c_str(), (rig.image + ".out").c_str()); }
  void Plug() { std::rename((rig.image + ".out").c_str(), rig.image.c_str()); }

  driverig::DriveRig rig;
  ui::ConsoleWindow window;
  PromptWatch prompts;
  CserialDlg dlg{window, rig.Config(Timing{}.ScaledDown(50))};
};

// The prompt is on the screen when the window appears, and the first blink
// tick takes it away: the blink starts in phase with its timer.
TEST_F(DriveScanTest, AttachedAtStartUpThePromptShowsWithTheWindow) {
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(window.GetControlText(IDC_PROMPT), kReconnect);
  dlg.OnTimer(BlinkTimer);
  EXPECT_EQ(window.GetControlText(IDC_PROMPT), "");
  dlg.OnTimer(BlinkTimer);
  EXPECT_EQ(window.GetControlText(IDC_PROMPT), kReconnect);
}

TEST_F(DriveScanTest, AttachedAtStartUpIsUsedOnlyAfterReconnecting) {
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.m_bReconnectRequired, 1);
  EXPECT_EQ(LinkKind.load(), LinkDrive);
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_TRUE(window.IsTimerRunning(BlinkTimer));
  // The prompt blinks: the text and the empty line in turn, while polls go on.
  ASSERT_TRUE(window.RunUntil([&] { return prompts.seen.count(kReconnect) && prompts.seen.count(""); }, 10s));
  // Several polls with the drive still there (two blinks per poll).
  const int later = prompts.changes + 10;
  // Ten more changes at two per poll are about five polls: with 2 changes so far, the wait ends at
  // 12.
  ASSERT_TRUE(window.RunUntil([&] { return prompts.changes >= later; }, 10s));
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_TRUE(window.IsTimerRunning(BlinkTimer));

  Unplug();
  // The blink timer stopping is the sign that a poll has noticed the removal. Plugging in before
  // that could leave the absence unseen.
  ASSERT_TRUE(window.RunUntil([&] { return !window.IsTimerRunning(BlinkTimer); }, 10s));
  EXPECT_EQ(dlg.m_bReconnectRequired, 0);
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_EQ(LinkKind.load(), LinkDrive);  // stays 2 until a drive detector is identified and removed

  Plug();
  ASSERT_TRUE(window.RunUntil([&] { return DetectorConnected.load() == 1; }, 10s));
  EXPECT_STREQ(DetectorModel, "KorvexSolT");
  // The label's digits are 0012345; the serial number is reported without the two leading zeros.
  EXPECT_STREQ(DetectorSerial, "12345");
  EXPECT_EQ(dlg.m_strSerialNumber, "12345");
  EXPECT_EQ(dlg.m_strPrompt, "");
  EXPECT_EQ(DriveRoot, rig.root + "/");
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));
  EXPECT_NE(window.ControlState(IDC_LOG).text, "");

  Unplug();
  ASSERT_TRUE(window.RunUntil([&] { return DetectorConnected.load() == 0; }, 10s));
  EXPECT_EQ(LinkKind.load(), LinkNone);
  EXPECT_STREQ(DetectorModel, "");
  EXPECT_STREQ(DetectorSerial, "");
  EXPECT_EQ(TextOf(DriveLabel, DriveLabelSize), "");
  EXPECT_FALSE(window.IsControlEnabled(IDC_DOWNLOAD));
  EXPECT_FALSE(window.IsControlVisible(IDC_INPUT));
  EXPECT_EQ(window.ControlState(IDC_LOG).text, "");
  EXPECT_EQ(DriveRoot, rig.root + "/");  // kept after the drive has gone
}

TEST_F(DriveScanTest, NothingChangesWhileAnUpdateRuns) {
  // Scanning directly, without OnInitDialog(), skips the start-up check, so the drive is used at
  // once and no reconnecting is asked for.
  dlg.ScanDrives();
  ASSERT_EQ(DetectorConnected.load(), 1);
  // In both states the scan must keep the detector connected although its image is gone. Plug() at
  // the end of each turn gives the next Unplug() a file to rename.
  for (uint8_t state : {1, 2}) {
    DownloadState = state;
    Unplug();
    dlg.ScanDrives();
    EXPECT_EQ(DetectorConnected.load(), 1) << int(state);
    EXPECT_EQ(LinkKind.load(), LinkDrive);
    Plug();
  }
  // 3 is the state a successful transfer leaves behind. The run is over, so removal counts again.
  DownloadState = 3;
  Unplug();
  dlg.ScanDrives();
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_EQ(DownloadState.load(), 0);  // the next detector's update downloads afresh
}

// A drive that another updater on this machine has claimed is left alone, from
// the start-up scan on; once it is let go the watch takes it, and holds it.
TEST_F(DriveScanTest, ADriveClaimedByAnotherUpdaterIsLeftAlone) {
  // A second claim is refused even within one process, so this object can stand in for the other
  // updater. It has to be taken before the start-up scan.
  platform::VolumeClaim other;
  bool heldElsewhere = false;
  ASSERT_TRUE(other.Take(rig.image, heldElsewhere, nullptr));

  ASSERT_TRUE(dlg.OnInitDialog());
  // A claimed drive does not count as attached at start-up, so no reconnecting is asked for, and
  // the scan after the release can use it straight away.
  EXPECT_EQ(dlg.m_bReconnectRequired, 0);
  EXPECT_EQ(LinkKind.load(), LinkNone);
  for (int poll = 0; poll < 3; ++poll) dlg.ScanDrives();
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_EQ(LinkKind.load(), LinkNone);

  other.Release();
  dlg.ScanDrives();
  ASSERT_EQ(DetectorConnected.load(), 1);
  EXPECT_STREQ(DetectorModel, "KorvexSolT");
  // The refusal shows that the dialog now holds the claim itself; heldElsewhere gives another
  // holder as the reason.
  EXPECT_FALSE(other.Take(rig.image, heldElsewhere, nullptr));
  EXPECT_TRUE(heldElsewhere);

  // Gone, the drive is let go with it.
  Unplug();
  dlg.ScanDrives();
  ASSERT_EQ(DetectorConnected.load(), 0);
  Plug();
  // No scan is called between Plug() and this claim, as it could take the drive again first.
  EXPECT_TRUE(other.Take(rig.image, heldElsewhere, nullptr));
}

struct LabelCase {
  const char* label;
  const char* model;
  const char* serial;  // DetectorSerial
  bool serialKnown;    // DOWNLOAD enabled, or the serial-number prompt
};
// GoogleTest finds this by argument type, so it stays in the namespace of LabelCase; failures then
// show the label instead of raw bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << '"' << c.label << '"'; }

class DriveLabelScanTest : public DriveScanTest, public ::testing::WithParamInterface<LabelCase> {
 protected:
  // GetParam() can already be used in a fixture's constructor, which lets each case make an image
  // with its own label.
  DriveLabelScanTest() : DriveScanTest(GetParam().label) {}
};

TEST_P(DriveLabelScanTest, IdentifiesFromTheVolumeLabel) {
  const LabelCase& c = GetParam();
  dlg.ScanDrives();
  ASSERT_EQ(DetectorConnected.load(), 1);
  EXPECT_EQ(LinkKind.load(), LinkDrive);
  EXPECT_STREQ(DetectorModel, c.model);
  EXPECT_STREQ(DetectorSerial, c.serial);
  // Two outcomes exclude each other: either DOWNLOAD is enabled and the number filled in, or INPUT
  // and the number field are offered with the prompt.
  EXPECT_EQ(window.IsControlEnabled(IDC_DOWNLOAD), c.serialKnown);
  EXPECT_EQ(window.IsControlVisible(IDC_INPUT), !c.serialKnown);
  EXPECT_EQ(window.IsControlEnabled(IDC_SERIAL_NUMBER), !c.serialKnown);
  EXPECT_EQ(dlg.m_strPrompt, c.serialKnown ? "" : kInput);
  EXPECT_EQ(dlg.m_strSerialNumber, c.serialKnown ? c.serial : "");
}

INSTANTIATE_TEST_SUITE_P(Labels, DriveLabelScanTest,
                         ::testing::Values(LabelCase{"K-ST0012345", "KorvexSolT", "12345", true},
                                           LabelCase{"OLVB0054321", "OlvantaQT", "54321", true},
                                           LabelCase{"K-SR0099999", "KorvexSolRay", "99999", true},
                                           LabelCase{"KARC00", "KorvexArc", "", false},
                                           LabelCase{"K-ST00A1234", "KorvexSolT", "A1234", false},
                                           LabelCase{"", "KorvexSol", "", false}));

// Written without the fixture, which cannot make an unmarked image, so it does its own set-up and
// clean-up.
TEST(DriveMarkerScan, ByteFiveNotZeroIsNoDetector) {
  ResetDeviceStateForTest();
  driverig::DriveRig rig("K-ST0012345", false);
  rig.WriteSector(1, {'B', 'R', 'M', 'S', 'C', '!'});
  ui::ConsoleWindow window;
  CserialDlg dlg{window, rig.Config()};
  window.Attach(dlg);
  dlg.ScanDrives();
  EXPECT_EQ(dlg.m_bDrivePresent, 0);
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_EQ(LinkKind.load(), LinkNone);
  // Only byte 5 changes, from '!' to 0, while the label stays the same. The marker alone decides,
  // and an earlier rejection does not keep the drive out of the next scan.
  rig.WriteSector(1, {'B', 'R', 'M', 'S', 'C', 0});
  dlg.ScanDrives();
  EXPECT_EQ(DetectorConnected.load(), 1);
  window.BeginClosing();
  dlg.Shutdown();
  ResetDeviceStateForTest();
}

}  // namespace
