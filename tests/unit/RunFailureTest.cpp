// A run's failure is a value: the step that failed says what happened, the
// worker puts the file in front, and the run's end hands it to the dialog that
// ran it. Two dialogs in one process each keep their own.
#include <gtest/gtest.h>

#include <optional>

#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/HeldUpdateFiles.h"
#include "serial/SerialWorkers.h"
#include "tests/support/DialogFixture.h"
#include "tests/unit/TransferSupport.h"

using namespace transfertest;

namespace {

// A dialog on the console back end, with its own window.
struct Front {
  Front() {
    window.AddObserver(&boxes);
    window.Attach(dlg);
  }
  ~Front() {
    window.BeginClosing();
    dlg.Shutdown();
  }
  ui::ConsoleWindow window;
  testsupport::MessageBoxRecorder boxes;
  CserialDlg dlg{window};
};

class RunFailureTest : public ::testing::Test {
 protected:
  RunFailureTest() {
    ResetDeviceStateForTest();
    options.unitSize = 1024;
    options.imageUnitSize = 1024;
    options.imageUnitCount = 8;
    SetTextBuffer(DetectorModel, DetectorModelSize, "KorvexSol");
    HoldFile(Voice, MakeDetectorFile(kFileTypePlaced, 0x10000, 3000, 1));
    HoldFile(Database, MakeDetectorFile(kFileTypePlaced, 0x200000, 2000, 2));
    HoldFile(RadarFirmware, MakeDetectorFile(kFileTypePlaced, 0x300000, 700, 3));
    HoldFile(Firmware, MakeDetectorFile(kFileTypeFirmware, 0, 5000, 4));
  }
  ~RunFailureTest() override { ResetDeviceStateForTest(); }

  // The serial transfer of the held files, as after a finished download.
  void Transfer(CserialDlg& dlg) {
    DownloadState.store(2, std::memory_order_release);
    SimulatedLink link(options);
    RunSerialTransfer(dlg, link);
  }

  LoadingOptions options;
};

TEST_F(RunFailureTest, TheHeldFileCheckSaysWhatIsWrongAndTheRunPutsTheFileInFront) {
  std::vector<uint8_t> voice = MakeDetectorFile(kFileTypePlaced, 0x10000, 3000, 1);
  voice[0] = 'X';
  HoldFile(Voice, voice);
  const std::optional<HeldFileProblem> problem = CheckHeldFile(Voice);
  ASSERT_TRUE(problem);
  EXPECT_FALSE(problem->notWhole);
  EXPECT_EQ(problem->predicate.rfind("is not a detector file of its kind: ", 0), 0u) << problem->predicate;

  Front front;
  Transfer(front.dlg);
  EXPECT_EQ(front.boxes.texts, std::vector<std::string>{"File is not correct"});
  EXPECT_EQ(front.dlg.RunFailureReason(), "the voice file " + problem->predicate);
}

TEST_F(RunFailureTest, EachDialogKeepsTheReasonOfItsOwnRun) {
  Front first, second, third;
  // The first dialog's download found why the database did not come whole.
  DownloadProblems problems;
  problems[Database] = "the server answered 404";
  first.dlg.KeepDownloadProblems(problems);
  UpdateFileLoadable[Database].store(0);
  Transfer(first.dlg);
  EXPECT_EQ(first.dlg.RunFailureReason(), "the database file could not be downloaded: the server answered 404");

  // The second refuses the same file without the first one's download behind it.
  Transfer(second.dlg);
  EXPECT_EQ(second.dlg.RunFailureReason(), "the database file could not be downloaded: it did not come whole");

  // A run that loads every file has no reason, whatever the others' runs said.
  UpdateFileLoadable[Database].store(1);
  Transfer(third.dlg);
  EXPECT_EQ(third.boxes.texts, std::vector<std::string>{"Updating OK\r\n"});
  EXPECT_EQ(third.dlg.RunFailureReason(), "");
  EXPECT_EQ(first.dlg.RunFailureReason(), "the database file could not be downloaded: the server answered 404");
}

}  // namespace
