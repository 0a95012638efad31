// The serial update transfer as a whole: the files in their order, and every way
// a run ends, on the console back end with the simulator's side of the exchange.
#include <gtest/gtest.h>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "serial/SerialWorkers.h"
#include "tests/support/DialogFixture.h"
#include "tests/unit/TransferSupport.h"

using namespace transfertest;

namespace {

using Boxes = testsupport::MessageBoxRecorder;

// Each file has its own seed, offset and length, so a file sent in the place of another shows up
// in the bytes, the offset or the total.
struct HeldFiles {
  std::vector<uint8_t> voice = MakeDetectorFile(kFileTypePlaced, 0x10000, 3000, 1);
  std::vector<uint8_t> database = MakeDetectorFile(kFileTypePlaced, 0x200000, 2000, 2);
  std::vector<uint8_t> radar = MakeDetectorFile(kFileTypePlaced, 0x300000, 700, 3);
  std::vector<uint8_t> firmware = MakeDetectorFile(kFileTypeFirmware, 0, 5000, 4);
};

class TransferWorkerTest : public ::testing::Test {
 protected:
  TransferWorkerTest() {
    ResetDeviceStateForTest();
    window.AddObserver(&boxes);
    window.Attach(dlg);
    window.EnableControl(IDC_DOWNLOAD, false);
    options.unitSize = 1024;
    options.imageUnitSize = 1024;
    options.imageUnitCount = 8;
  }
  ~TransferWorkerTest() override {
    window.BeginClosing();
    dlg.Shutdown();
    ResetDeviceStateForTest();
  }

  // Leaves the state as a finished download does. DownloadState is stored last and with release
  // order, so a thread that reads the 2 with acquire order also sees the buffers and sizes written
  // before it.
  void Hold(const char* model) {
    SetTextBuffer(DetectorModel, DetectorModelSize, model);
    HoldFile(Voice, files.voice);
    HoldFile(Database, files.database);
    HoldFile(RadarFirmware, files.radar);
    HoldFile(Firmware, files.firmware);
    DownloadState.store(2, std::memory_order_release);
  }

  bool DownloadEnabled() { return window.ControlState(IDC_DOWNLOAD).enabled; }

  ui::ConsoleWindow window;
  Boxes boxes;
  // The dialog keeps a place after the window it is built on, because members are built in this
  // order and destroyed in reverse.
  CserialDlg dlg{window};
  HeldFiles files;
  LoadingOptions options;
};

TEST_F(TransferWorkerTest, EachModelGetsItsFilesInOrderAtTheirOffsets) {
  struct Case {
    const char* model;
    std::vector<char> commands;
  } cases[] = {{"KorvexSol", {'s', 's', 's', 'd'}}, {"KorvexQuill", {'s', 's', 'd'}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Hold(c.model);
    boxes.texts.clear();
    SimulatedLink link(options);
    RunSerialTransfer(dlg, link);

    ASSERT_EQ(boxes.texts, std::vector<std::string>{"Updating OK\r\n"});
    EXPECT_EQ(boxes.icons[0], ui::MessageIcon::Warning);
    EXPECT_EQ(DownloadState.load(), 3);
    // The index ends at 4 for both models, even where only three files were sent, because it
    // follows the kinds of file and not the number of loads.
    EXPECT_EQ(TransferFileIndex.load(), 4);
    EXPECT_EQ(LinkState.load(), 0);
    EXPECT_TRUE(DownloadEnabled());

    const auto& loads = link.peer.Loads();
    ASSERT_EQ(loads.size(), c.commands.size());
    std::vector<const std::vector<uint8_t>*> expected{&files.voice, &files.database};
    // Four commands mean that the model takes the radar file, which goes between database and
    // firmware.
    if (c.commands.size() == 4) expected.push_back(&files.radar);
    expected.push_back(&files.firmware);
    for (size_t i = 0; i < loads.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& file = *expected[i];
      const auto header = *ReadDetectorFileHeader(file.data(), file.size());
      EXPECT_EQ(loads[i].command, c.commands[i]);
      EXPECT_TRUE(loads[i].complete);
      EXPECT_EQ(loads[i].offset, header.DataOffset);
      // Placed files are rounded up to whole units of 1024: 3000 becomes 3072, 2000 becomes 2048
      // and 700 becomes 1024. The d command fills the whole memory of 8192.
      const uint32_t total = loads[i].command == 'd' ? 8192 : (header.DataLength + 1023) / 1024 * 1024;
      EXPECT_EQ(loads[i].data, Padded(file, total));
    }
    window.EnableControl(IDC_DOWNLOAD, false);
  }
}

TEST_F(TransferWorkerTest, EndEarlyEndsTheFileAndTheNextFollows) {
  Hold("KorvexSol");
  options.endEarlyBlock = 1;
  // Loads are counted from 1, so only the voice file ends early, after one block of 256 bytes; the
  // database file that follows must arrive whole.
  options.faultLoad = 1;
  SimulatedLink link(options);
  RunSerialTransfer(dlg, link);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Updating OK\r\n"});
  ASSERT_EQ(link.peer.Loads().size(), 4u);
  EXPECT_EQ(link.peer.Loads()[0].data.size(), 256u);
  EXPECT_EQ(link.peer.Loads()[1].data, Padded(files.database, 2048));
}

// Every other end: its message, its icon, what went out, and the state after.
TEST_F(TransferWorkerTest, EndsOtherThanSuccess) {
  struct Case {
    const char* what;
    std::function<void(HeldFiles&, LoadingOptions&)> arrange;
    const char* message;  // nullptr: no message
    ui::MessageIcon icon;
    uint8_t failedIndex;
    size_t loadsBegun;  // start commands the detector saw
  } cases[] = {
      // A file that is not correct stops the run before anything is sent, even
      // when it is not the first: no detector is left half updated.
      {"voice without the marker", [](HeldFiles& f, LoadingOptions&) { f.voice[0] = 'X'; }, "File is not correct",
       ui::MessageIcon::None, 0, 0},
      // The run's file stays the first: the log shows no file before it loaded.
      {"database not received whole", [](HeldFiles&, LoadingOptions&) {}, "File is not correct", ui::MessageIcon::None,
       0, 0},
      {"radar firmware of the wrong FileType",
       [](HeldFiles& f, LoadingOptions&) { f.radar = MakeDetectorFile(kFileTypeFirmware, 0, 700, 3); },
       "File is not correct", ui::MessageIcon::None, 0, 0},
      {"firmware header claiming more than is held",
       [](HeldFiles& f, LoadingOptions&) { f.firmware.resize(f.firmware.size() - 1); }, "File is not correct",
       ui::MessageIcon::None, 0, 0},
      {"eleven rejections of a database block",
       [](HeldFiles&, LoadingOptions& o) {
         o.faultLoad = 2;
         o.rejectBlock = 2;
         o.rejectTimes = 11;
       },
       "Updating Fail", ui::MessageIcon::Warning, 1, 2},
      {"UnitSize 0", [](HeldFiles&, LoadingOptions& o) { o.unitSize = 0; }, "Updating Fail", ui::MessageIcon::Warning,
       0, 1},
      {"silent at the firmware's erase", [](HeldFiles&, LoadingOptions& o) { o.silentAt = LoadStep::Erase; },
       "Updating Fail", ui::MessageIcon::Warning, 3, 4},
      {"download stopped", [](HeldFiles&, LoadingOptions&) {}, nullptr, ui::MessageIcon::None, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetDeviceStateForTest();
    files = HeldFiles{};
    LoadingOptions o = options;
    c.arrange(files, o);
    Hold("KorvexSol");
    if (std::string(c.what) == "database not received whole") UpdateFileLoadable[Database].store(0);
    if (!c.message) DownloadState.store(0, std::memory_order_release);
    boxes.texts.clear();
    boxes.icons.clear();
    window.EnableControl(IDC_DOWNLOAD, false);
    SimulatedLink link(o);
    RunSerialTransfer(dlg, link);

    if (c.message) {
      ASSERT_EQ(boxes.texts, std::vector<std::string>{c.message});
      EXPECT_EQ(boxes.icons[0], c.icon);
      EXPECT_EQ(TransferFileIndex.load(), c.failedIndex);
    } else {
      EXPECT_TRUE(boxes.texts.empty());
      EXPECT_TRUE(link.writes.empty());
    }
    EXPECT_EQ(DownloadState.load(), 0);
    EXPECT_TRUE(DownloadEnabled());
    size_t starts = 0;
    for (const auto& w : link.writes) starts += w == "s\r\n" || w == "d\r\n" || w == "u\r\n";
    EXPECT_EQ(starts, c.loadsBegun);
  }
}

}  // namespace
