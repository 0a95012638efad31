// The drive transfer worker against the simulated detector's drive mode, on real
// image files: the files in order, each with its own load command and '#' at
// byte 256, a reload of the held files, and the ways a run fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "drive/DriveSteps.h"
#include "drive/DriveWorkers.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/DialogFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kOk = "Updating OK\r\n";
constexpr const char* kFailed = "Failed To Upload Data. Please Retry";
constexpr const char* kNoMarker = "Failed To Upload Data.Please Retry";
constexpr const char* kNotCorrect = "File is not correct";
constexpr int kWatchTimer = 99;

class DriveTransferTest : public ::testing::Test {
 protected:
  explicit DriveTransferTest(const Timing& timing = driverig::DriveTestTiming()) : dlg(window, RunConfig(timing)) {
    ResetDeviceStateForTest();
    window.AddObserver(&boxes);
    window.Attach(dlg);
    // A tick that the dialog ignores, so that the loop looks at the state often.
    window.StartTimer(kWatchTimer, 5);
    DriveRoot = rig.root + "/";
    SetTextBuffer(DetectorModel, DetectorModelSize, "KorvexSolT");
    const uint32_t lengths[4] = {3000, 1000, 24, 2048};
    for (int k = 0; k < 4; ++k) {
      files[k] = driverig::MakeUpdateFile(k == Firmware ? 1 : 2, lengths[k], static_cast<uint8_t>(17 * k + 1));
      Put(static_cast<UpdateFileKind>(k), files[k]);
    }
  }
  ~DriveTransferTest() override {
    StopDetector();
    window.BeginClosing();
    dlg.Shutdown();
    ResetDeviceStateForTest();
  }

  // The rig's drive, with the test's timing and its hook at the worker's steps.
  UpdaterConfig RunConfig(const Timing& timing) {
    UpdaterConfig config = rig.Config(timing);
    config.driveStepHook = DriveStepHook([this](DriveStep step, int kind) {
      if (atStep) atStep(step, kind);
    });
    return config;
  }

  static void Put(UpdateFileKind kind, const std::vector<uint8_t>& bytes) { driverig::PutUpdateFile(kind, bytes); }

  void StartDetector(int vanishAfterLoads = -1) {
    auto options = rig.DetectorOptions();
    options.vanishAfterLoads = vanishAfterLoads;
    detector = std::make_unique<DriveModeDetector>(options);
    detectorThread = std::thread([this] { detector->Run(stopDetector); });
  }
  void StopDetector() {
    stopDetector = true;
    if (detectorThread.joinable()) detectorThread.join();
  }

  // Runs one transfer from the given DownloadState until the worker's box and
  // the state after it.
  void RunTransfer(uint8_t state) {
    const size_t boxesBefore = boxes.texts.size();
    DownloadState = state;
    workerDone = false;
    dlg.Workers().Start([this] {
      DriveTransferWorker(dlg);
      workerDone = true;
    });
    ASSERT_TRUE(window.RunUntil(
        [&] {
          const uint8_t s = DownloadState.load();
          return boxes.texts.size() > boxesBefore && (s == 0 || s == 3);
        },
        30s));
    ASSERT_TRUE(window.RunUntil([&] { return WorkerEnded(); }, 10s));
  }

  // True once the worker's thread has ended (its last step follows its box).
  bool WorkerEnded() {
    dlg.Workers().ReapFinished();
    return workerDone.load();
  }

  static std::vector<uint8_t> AsWritten(std::vector<uint8_t> file) {
    file[256] = '#';
    return file;
  }

  driverig::DriveRig rig;
  ui::ConsoleWindow window;
  testsupport::MessageBoxRecorder boxes;
  std::function<void(DriveStep, int)> atStep;  // set before the worker starts
  CserialDlg dlg;
  std::vector<uint8_t> files[4];
  std::unique_ptr<DriveModeDetector> detector;
  std::thread detectorThread;
  std::atomic<bool> stopDetector{false};
  std::atomic<bool> workerDone{false};
  const std::vector<uint8_t> bootSector = rig.ReadSector(0);  // the image's sector 0 before any command
};

TEST_F(DriveTransferTest, LoadsEachFileInOrderAndAgainFromTheHeldFiles) {
  StartDetector();
  window.EnableControl(IDC_DOWNLOAD, false);
  RunTransfer(2);
  ASSERT_EQ(boxes.texts, std::vector<std::string>{kOk});
  EXPECT_EQ(boxes.icons.back(), ui::MessageIcon::Warning);
  EXPECT_EQ(DownloadState.load(), 3);
  EXPECT_EQ(TransferFileIndex.load(), 4);
  EXPECT_EQ(ProgressPercent.load(), 100);
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));
  ASSERT_TRUE(window.RunUntil([&] { return rig.LoadLines().size() == 4; }, 10s));

  RunTransfer(3);  // DOWNLOAD again: the held files, written at once
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{kOk, kOk}));
  ASSERT_TRUE(window.RunUntil([&] { return rig.LoadLines().size() == 8; }, 10s));
  StopDetector();

  const auto lines = rig.LoadLines();
  for (int order = 1; order <= 8; ++order) {
    SCOPED_TRACE(order);
    const auto& expected = files[(order - 1) % 4];
    EXPECT_NE(lines[order - 1].find("accepted"), std::string::npos) << lines[order - 1];
    EXPECT_EQ(rig.LoadedFile(order), AsWritten(expected));
  }
  EXPECT_EQ(rig.ReadSector(0), bootSector);  // the detector cleared the last command
}

TEST_F(DriveTransferTest, KorvexQuillHasNoRadarFirmware) {
  SetTextBuffer(DetectorModel, DetectorModelSize, "KorvexQuill");
  UpdateFileLoadable[RadarFirmware] = 0;  // never downloaded for this model
  StartDetector();
  RunTransfer(2);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kOk});
  ASSERT_TRUE(window.RunUntil([&] { return rig.LoadLines().size() == 3; }, 10s));
  StopDetector();
  EXPECT_EQ(rig.LoadedFile(1), AsWritten(files[Voice]));
  EXPECT_EQ(rig.LoadedFile(2), AsWritten(files[Database]));
  EXPECT_EQ(rig.LoadedFile(3), AsWritten(files[Firmware]));
}

// A detector unplugged between two files: the remaining files are passed over,
// and the run must not tell the user the detector was updated.
class DriveTransferLongLoadTest : public DriveTransferTest {
 protected:
  DriveTransferLongLoadTest() : DriveTransferTest(LongLoad()) {}
  static Timing LongLoad() {
    Timing t = Timing{}.ScaledDown(100);
    t.afterLoadCommand = 2000ms;  // room for the detector to load the first file and go
    return t;
  }
};

TEST_F(DriveTransferLongLoadTest, UnpluggedBetweenTwoFilesFails) {
  StartDetector(1);
  RunTransfer(2);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kFailed});
  EXPECT_EQ(boxes.icons.back(), ui::MessageIcon::None);
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));
  EXPECT_EQ(TransferFileIndex.load(), 4);  // every remaining file was passed over
  EXPECT_EQ(rig.LoadLines().size(), 1u);
}

// A file the download did not deliver whole (a 404 for the database): no
// file at all reaches the drive, not even the voice file before it, so the
// detector never holds a new voice file beside an old database.
TEST_F(DriveTransferTest, FileNotDownloadedWholeFailsBeforeAnythingIsWritten) {
  UpdateFileLoadable[Database] = 0;
  StartDetector();
  RunTransfer(2);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kNotCorrect});
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_FALSE(LoadingBegan.load());
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));
  window.RunUntil([&] { return !rig.LoadLines().empty(); }, 1s);
  StopDetector();
  EXPECT_TRUE(rig.LoadLines().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.root + "/test.msc"));
  EXPECT_EQ(rig.ReadSector(0), bootSector);
}

TEST_F(DriveTransferTest, SectorOneWithoutTheMarkerFails) {
  rig.WriteSector(1, {'B', 'R', 'M', 'S', 'C', 'X'});
  RunTransfer(2);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kNoMarker});
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(rig.root + "/test.msc"));
}

TEST_F(DriveTransferTest, DownloadThatStopsEndsQuietly) {
  window.EnableControl(IDC_DOWNLOAD, false);
  DownloadState = 1;
  dlg.Workers().Start([this] { DriveTransferWorker(dlg); });
  DownloadState = 0;
  dlg.Workers().NotifyStateChanged();
  ASSERT_TRUE(window.RunUntil([&] { return window.IsControlEnabled(IDC_DOWNLOAD); }, 10s));
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(DownloadState.load(), 0);
}

// The drive refuses writes part way through the first file (as a drive pulled
// out mid-file does): the block fails its four attempts; no load command follows.
TEST_F(DriveTransferTest, DriveFailingMidFileFails) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 2048;
  setrlimit(RLIMIT_FSIZE, &limited);
  RunTransfer(2);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kFailed});
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));
  EXPECT_EQ(std::filesystem::file_size(rig.root + "/test.msc"), 2048u);  // partly written, left there
  EXPECT_EQ(rig.ReadSector(0), bootSector);
}

// DOWNLOAD comes back only once the end of the run is published: a click at
// that moment must find the run over, never still loading (2).
class DownloadOfferWatch : public ui::ConsoleWindow::Observer {
 public:
  void OnEnabled(int id, bool enabled) override {
    if (id == IDC_DOWNLOAD && enabled) statesSeen.push_back(DownloadState.load());
  }
  std::vector<int> statesSeen;
};

TEST_F(DriveTransferTest, DownloadIsOfferedOnlyOnceTheEndIsPublished) {
  DownloadOfferWatch offers;
  window.AddObserver(&offers);
  StartDetector();
  window.EnableControl(IDC_DOWNLOAD, false);
  RunTransfer(2);  // succeeds
  window.EnableControl(IDC_DOWNLOAD, false);
  UpdateFileLoadable[Voice] = 0;
  RunTransfer(3);  // fails
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{kOk, kNotCorrect}));
  EXPECT_EQ(offers.statesSeen, (std::vector<int>{3, 0}));
  window.RemoveObserver(&offers);
}

// Files that are not detector files, or not of their kind (a captive portal
// answers every request with its page): the run ends before anything reaches
// the drive, the files before the bad one included.
struct BadFileCase {
  const char* name;
  UpdateFileKind kind;
  std::vector<uint8_t> (*make)(const std::vector<uint8_t>& good);
};
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> HtmlPage(const std::vector<uint8_t>&) {
  const std::string page =
      "<html><head><title>Welcome to the hotel network</title></head>"
      "<body>Please sign in</body></html>\n";
  return std::vector<uint8_t>(page.begin(), page.end());
}
std::vector<uint8_t> MarkerByteFiveNotZero(const std::vector<uint8_t>& good) {
  auto f = good;
  f[5] = '!';
  return f;
}
std::vector<uint8_t> OtherFileType(const std::vector<uint8_t>& good) {
  auto f = good;
  f[258] = f[258] == 1 ? 2 : 1;
  return f;
}
std::vector<uint8_t> DataNotHeldWhole(const std::vector<uint8_t>& good) {
  return std::vector<uint8_t>(good.begin(), good.end() - 1);
}
std::vector<uint8_t> Empty(const std::vector<uint8_t>&) { return {}; }

class DriveBadFileTest : public DriveTransferTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(DriveBadFileTest, EndsTheRunBeforeTheFileIsWritten) {
  const BadFileCase& c = GetParam();
  Put(c.kind, c.make(files[c.kind]));
  StartDetector();
  window.EnableControl(IDC_DOWNLOAD, false);
  RunTransfer(2);
  window.RunUntil([&] { return !rig.LoadLines().empty(); }, 1s);
  StopDetector();
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kNotCorrect});
  EXPECT_EQ(boxes.icons[0], ui::MessageIcon::None);
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_FALSE(LoadingBegan.load());
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));
  EXPECT_TRUE(rig.LoadLines().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.root + "/test.msc"));
  EXPECT_EQ(rig.ReadSector(0), bootSector);
}

INSTANTIATE_TEST_SUITE_P(Files, DriveBadFileTest,
                         ::testing::Values(BadFileCase{"HtmlPageForTheVoiceFile", Voice, HtmlPage},
                                           BadFileCase{"HtmlPageForTheDatabaseFile", Database, HtmlPage},
                                           BadFileCase{"MarkerByteFiveNotZero", Firmware, MarkerByteFiveNotZero},
                                           BadFileCase{"FirmwareOfThePlacedType", Firmware, OtherFileType},
                                           BadFileCase{"VoiceOfTheFirmwareType", Voice, OtherFileType},
                                           BadFileCase{"DataNotHeldWhole", RadarFirmware, DataNotHeldWhole},
                                           BadFileCase{"EmptyFile", Voice, Empty},
                                           BadFileCase{"HtmlPageForTheLastFile", Firmware, HtmlPage}),
                         [](const ::testing::TestParamInfo<BadFileCase>& info) {
                           return std::string(info.param.name);
                         });

// "test.msc" that is a link to a file elsewhere: the update never writes
// through it, and the detector is told to load nothing.
TEST_F(DriveTransferTest, TestMscThatLinksElsewhereIsNeverWrittenThrough) {
  enum class Link { Symbolic, Dangling, Hard };
  for (Link link : {Link::Symbolic, Link::Dangling, Link::Hard}) {
    SCOPED_TRACE(static_cast<int>(link));
    const std::string target = rig.dir + "/elsewhere.bin";
    const std::string testMsc = rig.root + "/test.msc";
    std::filesystem::remove(testMsc);
    std::filesystem::remove(target);
    if (link != Link::Dangling) std::ofstream(target) << "kept";
    if (link == Link::Hard) std::filesystem::create_hard_link(target, testMsc);
    else std::filesystem::create_symlink(target, testMsc);
    boxes.texts.clear();
    RunTransfer(2);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{kFailed});
    EXPECT_EQ(DownloadState.load(), 0);
    if (link == Link::Dangling) {
      EXPECT_FALSE(std::filesystem::exists(target));
    } else {
      const auto kept = driverig::ReadFile(target);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");
    }
    EXPECT_EQ(rig.ReadSector(0), bootSector);  // no load command
  }
}

// The copy on the drive differs from the data once written (a drive that loses
// what it was given): no load command follows, and the run fails.
TEST_F(DriveTransferTest, FileThatDiffersOnTheDriveIsNotLoaded) {
  atStep = [this](DriveStep step, int kind) {
    if (step != DriveStep::FileWritten || kind != Database) return;
    std::fstream f(rig.root + "/test.msc", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1500);
    f.put('\x5a' ^ static_cast<char>(files[Database][1500]));
  };
  StartDetector();
  RunTransfer(2);
  window.RunUntil([&] { return !rig.LoadLines().empty(); }, 10s);
  StopDetector();
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kFailed});
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_EQ(rig.LoadLines().size(), 1u);  // the voice file only
  EXPECT_EQ(rig.ReadSector(0), bootSector);
}

}  // namespace
