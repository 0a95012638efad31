// The serial-number load over the serial link: the file from the current
// directory goes in mode 2, success shows one box, and the timer that makes
// DOWNLOAD available starts only once the detector reports the number; a failed
// exchange ends silently; our file is always gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "serial/SerialWorkers.h"
#include "tests/support/DialogFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/unit/TransferSupport.h"

using namespace transfertest;

namespace {

using Boxes = testsupport::MessageBoxRecorder;

UpdaterConfig WithTiming(const Timing& timing) {
  UpdaterConfig config;
  config.timing = timing;
  return config;
}

class SerialNumberLoadTest : public ::testing::Test {
 protected:
  explicit SerialNumberLoadTest(const Timing& timing = Timing{}) : dlg(window, WithTiming(timing)) {
    ResetDeviceStateForTest();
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
  WrittenSerialNumberFile WriteFile(const std::vector<uint8_t>& bytes) {
    WrittenSerialNumberFile written;
    bool alreadyThere = false;
    std::string error;
    EXPECT_TRUE(platform::WriteNewOwnFile(kSerialNumberFileName, bytes, written, alreadyThere, error)) << error;
    return written;
  }
  // The load of "54321" done, now waiting for the detector to report it.
  void LoadAndAwaitReport() {
    auto written = WriteFile(MakeDetectorFile(kFileTypePlaced, 0x7F000, 7, 5));
    LinkState.store(2);
    LinkKind = LinkSerial;
    dlg.m_serialNumberGivenLink = LinkSerial;
    dlg.m_serialNumberGiven = dlg.m_strSerialNumber = "54321";
    dlg.m_repliesWithoutNumber = 0;
    SimulatedLink link;
    RunSerialNumberLoad(dlg, link, written, "54321");
    ASSERT_EQ(SerialNumberLoadState.load(), SerialLoadChecking);
    boxes.texts.clear();
  }

  ui::ConsoleWindow window;
  Boxes boxes;
  CserialDlg dlg;

 private:
  std::filesystem::path m_home;
  std::string m_dir;
};

TEST_F(SerialNumberLoadTest, LoadedFileIsReportedAndGone) {
  const auto file = MakeDetectorFile(kFileTypePlaced, 0x7F000, 7, 5);
  auto written = WriteFile(file);
  LinkState.store(2);
  dlg.m_serialNumberGiven = "54321";
  LoadingOptions o;
  o.unitSize = 512;
  SimulatedLink link(o);
  testsupport::SerialLoadedTimerWatch timerStarts;
  window.AddObserver(&timerStarts);
  RunSerialNumberLoad(dlg, link, written, "54321");

  ASSERT_EQ(boxes.texts, std::vector<std::string>{"Serial number 54321 is loaded"});
  EXPECT_EQ(boxes.icons[0], ui::MessageIcon::Information);
  // DOWNLOAD waits for the detector's next identification.
  EXPECT_FALSE(window.IsTimerRunning(SerialLoadedTimer));
  EXPECT_EQ(SerialNumberLoadState.load(), SerialLoadChecking);
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_EQ(LinkState.load(), 0);
  dlg.CheckReportedSerialNumber("54321");
  window.RemoveObserver(&timerStarts);
  // The end is published before the timer that offers DOWNLOAD again starts.
  EXPECT_EQ(timerStarts.statesSeen, (std::vector<std::pair<int, int>>{{0, SerialLoadLoaded}}));
  EXPECT_TRUE(window.IsTimerRunning(SerialLoadedTimer));
  EXPECT_EQ(window.TimerPeriod(SerialLoadedTimer), 100);
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(kSerialNumberFileName));
  ASSERT_EQ(link.peer.Loads().size(), 1u);
  EXPECT_EQ(link.peer.Loads()[0].command, 's');
  EXPECT_EQ(link.peer.Loads()[0].offset, 0x7F000u);
  EXPECT_EQ(link.peer.Loads()[0].data, Padded(file, 512));
  // No transfer-worker pauses: 100 ms before the start, 200 ms after the
  // file, 600 ms before the box.
  EXPECT_EQ(link.pauses,
            (std::vector<std::chrono::microseconds>{std::chrono::milliseconds(100), std::chrono::milliseconds(200),
                                                    std::chrono::milliseconds(600)}));
}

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
         auto f = MakeDetectorFile(kFileTypePlaced, 0, 7, 1);
         f.pop_back();
         return f;
       }(),
       LoadStep::None},
      {"silent detector", true, MakeDetectorFile(kFileTypePlaced, 0, 7, 1), LoadStep::Start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WrittenSerialNumberFile written{kSerialNumberFileName, {}, c.bytes, nullptr};
    if (c.write) written = WriteFile(c.bytes);
    LinkState.store(2);
    window.EnableControl(IDC_DOWNLOAD, false);
    LoadingOptions o;
    o.silentAt = c.silentAt;
    SimulatedLink link(o);
    RunSerialNumberLoad(dlg, link, written, "54321");
    // Only a file that is not there fails with words; the rest end silently.
    EXPECT_EQ(boxes.texts.size(), c.write ? 0u : 1u);
    boxes.texts.clear();
    EXPECT_EQ(SerialNumberLoadState.load(), SerialLoadFailed);
    EXPECT_EQ(DownloadState.load(), 0);
    EXPECT_EQ(LinkState.load(), 0);
    EXPECT_FALSE(window.IsTimerRunning(SerialLoadedTimer));
    EXPECT_FALSE(window.ControlState(IDC_DOWNLOAD).enabled);
    EXPECT_FALSE(std::filesystem::exists(kSerialNumberFileName));
    EXPECT_EQ(link.Count("s\r\n"), c.silentAt == LoadStep::Start ? 1u : 0u);
  }
}

// The detector's next identification decides: the number given confirms the
// load; another number, none, or a detector gone first fail it with a box that
// names the numbers, and DOWNLOAD is not offered.
// The check of the detector's next identification, polled every millisecond:
// replies without a number come in polls of the poll period.
class SerialNumberCheckTest : public SerialNumberLoadTest {
 protected:
  SerialNumberCheckTest() : SerialNumberLoadTest(FastPolls()) {}
  static Timing FastPolls() {
    Timing fast;
    fast.pollPeriod = std::chrono::milliseconds(1);
    return fast;
  }
};

TEST_F(SerialNumberCheckTest, TheNextIdentificationMustReportTheNumberGiven) {
  const struct {
    const char* what;
    std::function<void(CserialDlg&)> report;
    const char* box;
  } rows[] = {
      {"another number", [](CserialDlg& d) { d.CheckReportedSerialNumber("12345"); },
       "Serial number 54321 was loaded, but the detector reports serial number 12345"},
      {"no number", [](CserialDlg& d) { d.CheckReportedSerialNumber(""); },
       "Serial number 54321 was loaded, but the detector reports no serial number"},
      {"five replies without a number",
       [](CserialDlg& d) {
         for (int i = 0; i < 5; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
           d.CountReplyWithoutSerialNumber();
         }
       },
       "Serial number 54321 was loaded, but the detector reports no serial number"},
      {"gone before it reported",
       [](CserialDlg& d) {
         DetectorConnected = 0;
         d.WatchSerialNumberCheck();
       },
       "The detector went away before it reported serial number 54321"},
      {"gone, and a drive detector found in the same poll",
       [](CserialDlg& d) {
         LinkKind = LinkDrive;  // DetectorConnected stays 1: the drive's detector
         d.CheckReportedSerialNumber("54321");
         d.WatchSerialNumberCheck();
       },
       "The detector went away before it reported serial number 54321"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DetectorConnected = 1;
    LoadAndAwaitReport();
    row.report(dlg);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind(row.box, 0), 0u) << boxes.texts[0];
    EXPECT_EQ(SerialNumberLoadState.load(), SerialLoadFailed);
    EXPECT_FALSE(window.IsTimerRunning(SerialLoadedTimer));
    if (DetectorConnected == 1 && LinkKind == LinkSerial) {  // still the detector given the number
      EXPECT_NE(dlg.m_strSerialNumber, "54321") << "the number not taken is not kept";
    }
    boxes.texts.clear();
  }
  // Four replies without a number and then the number: confirmed.
  DetectorConnected = 1;
  LoadAndAwaitReport();
  for (int i = 0; i < 4; ++i) dlg.CountReplyWithoutSerialNumber();
  dlg.CheckReportedSerialNumber("54321");
  EXPECT_EQ(SerialNumberLoadState.load(), SerialLoadLoaded);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(window.IsTimerRunning(SerialLoadedTimer));
}

}  // namespace
