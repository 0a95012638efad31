// Two dialogs alive in one process, each on a configuration of its own: the
// timing table, the drive list and the hook at the drive steps that one was
// given reach only that dialog and its runs, whichever was configured last.
#include <gtest/gtest.h>

#include <vector>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "drive/DriveSteps.h"
#include "tests/sim/DriveRig.h"

namespace {

TEST(TwoDialogs, EachKeepsItsOwnTimingDriveListAndStepHook) {
  ResetDeviceStateForTest();
  driverig::DriveRig rig;  // a detector drive attached before start-up
  std::vector<int> stepsA, stepsB;

  // A lists the detector's drive; B lists none.
  UpdaterConfig a = rig.Config(Timing{}.ScaledDown(4));
  a.driveRoot.clear();
  a.driveVolume.clear();
  a.driveTable = [&rig] { return std::vector<platform::DriveDescriptor>{rig.Descriptor()}; };
  a.driveStepHook = DriveStepHook([&stepsA](DriveStep, int kind) { stepsA.push_back(kind); });
  UpdaterConfig b = a;
  b.timing = Timing{}.ScaledDown(5);
  b.driveTable = [] { return std::vector<platform::DriveDescriptor>{}; };
  b.driveStepHook = DriveStepHook([&stepsB](DriveStep, int kind) { stepsB.push_back(kind); });

  ui::ConsoleWindow windowA, windowB;
  CserialDlg dlgA(windowA, a);
  CserialDlg dlgB(windowB, b);
  windowA.Attach(dlgA);
  windowB.Attach(dlgB);

  // A starts after B was configured: its polls and its blink are its own, and
  // it finds the drive its list has.
  ASSERT_TRUE(dlgA.OnInitDialog());
  EXPECT_EQ(windowA.TimerPeriod(PollTimer), 250);
  EXPECT_TRUE(windowA.IsTimerRunning(BlinkTimer));
  EXPECT_EQ(windowA.TimerPeriod(BlinkTimer), 125);
  EXPECT_EQ(dlgA.m_bReconnectRequired, 1);

  ASSERT_TRUE(dlgB.OnInitDialog());
  EXPECT_EQ(windowB.TimerPeriod(PollTimer), 200);
  EXPECT_FALSE(windowB.IsTimerRunning(BlinkTimer)) << "B saw the drive of A's list";
  EXPECT_EQ(dlgB.m_bReconnectRequired, 0);
  EXPECT_EQ(dlgB.m_bDrivePresent, 0);

  // A step of B's drive run reaches B's hook alone.
  AtDriveStep(dlgB.Config(), DriveStep::FileDone, Database);
  EXPECT_TRUE(stepsA.empty());
  EXPECT_EQ(stepsB, std::vector<int>{Database});

  windowA.BeginClosing();
  windowB.BeginClosing();
  dlgA.Shutdown();
  dlgB.Shutdown();
  ResetDeviceStateForTest();
}

}  // namespace
