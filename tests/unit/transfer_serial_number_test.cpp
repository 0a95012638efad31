// The serial-number load over the serial link: the file from the current
// directory goes in mode 2, success shows one box and starts the timer that
// makes DOWNLOAD available, failure ends silently; the file is always gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Timing.h"
#include "app/console/ConsoleWindow.h"
#include "serial/SerialTransfer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/DialogFixture.h"
#include "tests/unit/transfer_support.h"

using namespace transfertest;

namespace {

using Boxes = testsupport::MessageBoxRecorder;

// RunSerialNumberLoad is run against a simulated link, and the tests then inspect the boxes,
// timer, global state, pauses and file it leaves. Device state, timing and the current directory
// are shared by the whole process, so the constructor sets them up and the destructor resets the
// device state and returns to the old directory before deleting the scratch one. A test writes the
// file and sets LinkState first, then calls the load, which finds the file through the current
// directory.
class SerialNumberLoadTest : public ::testing::Test {
 protected:
  SerialNumberLoadTest() {
    ResetDeviceStateForTest();
    SetTiming(Timing{});
    m_home = std::filesystem::current_path();
    m_dir = testsupport::MakeScratchDir("serial-number-load");
    std::filesystem::current_path(m_dir);
    window.AddObserver(&boxes);
    window.Attach(dlg);
  }
  ~SerialNumberLoadTest() override {
    window.BeginClosing();
    dlg.Shutdown();
    std::filesystem::current_path(m_home);
    std::filesystem::remove_all(m_dir);
    ResetDeviceStateForTest();
  }
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before a load opens the file.
  void WriteFile(const std::vector<uint8_t>& bytes) {
    std::ofstream(kSerialNumberFileName, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
  }

  // Declared ahead of dlg, which is built from it; members are destroyed in reverse order, so dlg
  // goes first.
  ui::ConsoleWindow window;
  Boxes boxes;
  CserialDlg dlg{window};

 private:
  std::filesystem::path m_home;
  std::string m_dir;
};

TEST_F(SerialNumberLoadTest, LoadedFileIsReportedAndGone) {
  const auto file = MakeDetectorFile(kFileTypePlaced, 0x7F000, 7, 5);
  WriteFile(file);
  LinkState.store(2);
  LoadingOptions o;
  // This unit size must match the 512 given to Padded below, since the peer's received data is
  // compared with the padded file.
  o.unitSize = 512;
  SimulatedLink link(o);
  testsupport::SerialLoadedTimerWatch timerStarts;
  window.AddObserver(&timerStarts);
  RunSerialNumberLoad(dlg, link, "54321");
  // The watch is local to the test while the window belongs to the fixture, so it is unregistered
  // before it goes out of scope.
  window.RemoveObserver(&timerStarts);

  ASSERT_EQ(boxes.texts, std::vector<std::string>{"Serial number 54321 is loaded"});
  // The end is published before the timer that offers DOWNLOAD again starts.
  EXPECT_EQ(timerStarts.statesSeen, (std::vector<std::pair<int, int>>{{0, SerialLoadLoaded}}));
  EXPECT_EQ(boxes.icons[0], ui::MessageIcon::Information);
  EXPECT_TRUE(window.IsTimerRunning(SerialLoadedTimer));
  EXPECT_EQ(window.TimerPeriod(SerialLoadedTimer), 100);
  EXPECT_EQ(DownloadState.load(), 0);
  // Success moves LinkState from 2 to 0, while the failure cases in the next test leave it at 2.
  EXPECT_EQ(LinkState.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(kSerialNumberFileName));
  ASSERT_EQ(link.peer.Loads().size(), 1u);
  EXPECT_EQ(link.peer.Loads()[0].command, 's');
  EXPECT_EQ(link.peer.Loads()[0].offset, 0x7F000u);
  EXPECT_EQ(link.peer.Loads()[0].data, Padded(file, 512));
  // No transfer-worker pauses: 100 ms before the start, 200 ms after the
  // file, 600 ms before the box.
  EXPECT_EQ(link.pauses, (std::vector<std::chrono::microseconds>{std::chrono::milliseconds(100),
                                                                   std::chrono::milliseconds(200),
                                                                   std::chrono::milliseconds(600)}));
}

// The first four cases fail on the file itself, before anything is sent, so "s\r\n" is counted
// zero times. The last has a valid file but a detector that stays silent at the start, so the
// command went out once.
TEST_F(SerialNumberLoadTest, FailuresEndSilently) {
  struct Case {
    const char* what;
    bool write;
    std::vector<uint8_t> bytes;
    LoadStep silentAt;
  } cases[] = {
      {"no file", false, {}, LoadStep::None},
      {"shorter than a header", true, std::vector<uint8_t>(1000, 0), LoadStep::None},
      {"FileType 1", true, MakeDetectorFile(kFileTypeFirmware, 0, 7, 1), LoadStep::None},
      {"DataLength beyond the file", true,
       [] {
         // Dropping the last byte leaves the header announcing one byte more than the file holds.
         auto f = MakeDetectorFile(kFileTypePlaced, 0, 7, 1);
         f.pop_back();
         return f;
       }(),
       LoadStep::None},
      {"silent detector", true, MakeDetectorFile(kFileTypePlaced, 0, 7, 1), LoadStep::Start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.write) WriteFile(c.bytes);
    // The cases share one fixture, so the starting state is set again on each pass. DOWNLOAD
    // starts disabled so that the check below would notice a failed load enabling it.
    LinkState.store(2);
    window.EnableControl(IDC_DOWNLOAD, false);
    LoadingOptions o;
    o.silentAt = c.silentAt;
    SimulatedLink link(o);
    RunSerialNumberLoad(dlg, link, "54321");
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(DownloadState.load(), 0);
    EXPECT_EQ(LinkState.load(), 2);
    EXPECT_FALSE(window.IsTimerRunning(SerialLoadedTimer));
    EXPECT_FALSE(window.ControlState(IDC_DOWNLOAD).enabled);
    EXPECT_FALSE(std::filesystem::exists(kSerialNumberFileName));
    EXPECT_EQ(link.Count("s\r\n"), c.silentAt == LoadStep::Start ? 1u : 0u);
  }
}

}  // namespace
