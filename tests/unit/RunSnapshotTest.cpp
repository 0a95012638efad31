// The run's snapshot, read from the device state as the dialog and the
// workers leave it, followed over time, and carried to the bench.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>

#include "app/bench/UnitMessages.h"
#include "app/run/RunWatch.h"
#include "core/DeviceState.h"
#include "format/SerialNumberFile.h"
#include "platform/Sha256.h"

namespace {

using namespace std::chrono_literals;

class Detector {
 public:
  explicit Detector(const char* model = "KorvexSolT", const char* serial = "12345") {
    ResetDeviceStateForTest();
    DetectorConnected = 1;
    LinkKind = LinkSerial;
    LinkState = 2;
    SetTextBuffer(DetectorModel, DetectorModelSize, model);
    SetTextBuffer(DetectorSerial, DetectorSerialSize, serial);
    uint32_t size = 1000;
    for (auto kind : {Voice, Database, RadarFirmware, Firmware}) {
      UpdateFileSlotOf(kind).size->store(size);
      UpdateFileSlotOf(kind).data[0] = static_cast<uint8_t>(size / 1000);
      size += 1000;
    }
  }
  ~Detector() { ResetDeviceStateForTest(); }
};

TEST(RunSnapshot, ThePhaseIsReadFromTheStateAlone) {
  const struct {
    const char* name;
    std::function<void()> set;
    RunPhase phase;
    const char* words;
  } cases[] = {
      {"nothing connected", [] { DetectorConnected = 0; }, RunPhase::Waiting, "waiting"},
      {"answers without a number", [] { SetTextBuffer(DetectorSerial, DetectorSerialSize, ""); }, RunPhase::Identifying,
       "identifying"},
      {"a label that is no number",
       [] {
         SetTextBuffer(DetectorSerial, DetectorSerialSize, "none");
         SerialWaitCount = SerialPromptAfterReplies;
       },
       RunPhase::AskingSerial, "asking for a serial number"},
      {"a drive without a number",
       [] {
         LinkKind = LinkDrive;
         SetTextBuffer(DetectorSerial, DetectorSerialSize, "KVX");
       },
       RunPhase::AskingSerial, "asking for a serial number"},
      {"identified", [] {}, RunPhase::Identified, "identified"},
      {"downloading", [] { DownloadState = 1; }, RunPhase::Downloading, "downloading"},
      {"loading", [] { DownloadState = 2; }, RunPhase::Loading, "loading"},
      // The number's load holds the download state at 2 on the serial link.
      {"the number's file",
       [] {
         DownloadState = 2;
         SerialNumberLoadState = SerialLoadRunning;
       },
       RunPhase::Loading, "loading"},
      {"the number checked", [] { SerialNumberLoadState = SerialLoadChecking; }, RunPhase::CheckingSerial,
       "checking the serial number"},
      {"every file in", [] { DownloadState = 3; }, RunPhase::Finished, "finished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Detector detector;
    c.set();
    const RunSnapshot s = ReadRunState();
    EXPECT_EQ(s.phase, c.phase);
    EXPECT_STREQ(RunPhaseWords(s.phase), c.words);
    EXPECT_EQ(RunPhaseOfToken(RunPhaseToken(s.phase)), c.phase);
  }
}

// A KorvexQuill has no radar firmware: its database is the second of three,
// and what is left to load is the database's rest and the firmware.
TEST(RunSnapshot, TheFileInProgressHasItsPlaceAndWhatIsLeft) {
  Detector detector("KorvexQuill");
  DownloadState = 2;
  TransferFileIndex = Database;
  TransferTotal = 2000;
  ProgressPercent = 25;
  const RunSnapshot s = ReadRunState();
  EXPECT_EQ(s.fileKind, "database");
  EXPECT_EQ(s.fileIndex, 2);
  EXPECT_EQ(s.fileCount, 3);
  EXPECT_EQ(s.bytesDone, 500u);
  EXPECT_EQ(s.Percent(), 25);
  ASSERT_TRUE(s.bytesLeftToLoad);
  EXPECT_EQ(*s.bytesLeftToLoad, 1500u + 4000u);

  DownloadState = 1;
  DownloadFileIndex = Firmware;
  DownloadLength = 4000;
  DownloadedBytes = 9000;  // more than announced: never past 100 %
  const RunSnapshot d = ReadRunState();
  EXPECT_EQ(d.fileKind, "firmware");
  EXPECT_EQ(d.fileIndex, 3);
  EXPECT_EQ(d.Percent(), 100);
  EXPECT_FALSE(d.bytesLeftToLoad);
}

// Figures as a unit may send them: any size, the percentage within 0 to 100
// and the time left a figure that means what it says (or "100+ h"), never a
// number wrapped round or a cast out of range.
TEST(RunSnapshot, FiguresOfAnySizeGiveAPercentageAndATimeLeft) {
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  RunSnapshot s;
  s.phase = RunPhase::Loading;
  s.rateSeconds = 10;
  const struct {
    uint64_t done, total, left;
    double rate;
    int percent, secondsLeft;
  } cases[] = {
      {500, 2000, 1500, 100, 25, 15},
      {kMost / 2, kMost, kMost / 2, 1, 49, std::numeric_limits<int>::max()},
      {kMost, 10, 0, 1, 100, 0},
      {1, 2, kMost, 1e-300, 50, std::numeric_limits<int>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
    s.bytesDone = c.done;
    s.bytesTotal = c.total;
    s.bytesLeftToLoad = c.left;
    s.rate = c.rate;
    EXPECT_EQ(s.Percent(), c.percent);
    EXPECT_EQ(s.SecondsLeft(), c.secondsLeft);
  }
}

class Clocked : public ::testing::Test {
 protected:
  RunWatch::Clock::time_point now = RunWatch::Clock::time_point{} + 1h;
  RunWatch watch{[this] { return now; }};
};

// A detector that stops taking blocks is quiet from then on: its rate is no
// longer the last good one and no time left is shown; it is not quiet again
// once it answers.
TEST_F(Clocked, ADetectorThatStopsAnsweringIsQuietAndHasNoRate) {
  Detector detector;
  DownloadState = 2;
  TransferFileIndex = Voice;
  TransferTotal = 100000;
  for (int second = 0; second <= 4; ++second) {
    ProgressPercent = second * 10;
    RxTotal = second * 7;
    watch.Look();
    now += 1s;
  }
  const RunSnapshot moving = watch.Look();
  EXPECT_GT(moving.rate, 7000);  // 40,000 bytes over the last five seconds
  EXPECT_EQ(moving.quietSeconds, 1);
  EXPECT_GT(moving.SecondsLeft(), 0);
  now += 6s;
  const RunSnapshot quiet = watch.Look();
  EXPECT_EQ(quiet.quietSeconds, 7);
  EXPECT_EQ(quiet.rate, 0);
  EXPECT_EQ(quiet.SecondsLeft(), -1);
  RxTotal = RxTotal.load() + 1;  // a block taken
  EXPECT_EQ(watch.Look().quietSeconds, 0);
  // A download waits on the server, not on the detector.
  DownloadState = 1;
  now += 20s;
  EXPECT_EQ(watch.Look().quietSeconds, 0);
}

TEST_F(Clocked, ThePortAskedAndNeverAnsweredIsRemembered) {
  ResetDeviceStateForTest();
  LinkState = 1;  // the query is out
  watch.Look();
  now += 8s;
  const RunSnapshot s = watch.Look();
  EXPECT_TRUE(s.asked);
  EXPECT_FALSE(s.answered);
  EXPECT_EQ(s.phase, RunPhase::Waiting);
  EXPECT_EQ(s.quietSeconds, 8);
}

// The number it came with, the one given and the one it reported after the
// load; the files that went whole into it with their digests.
TEST(RunWatch, SerialNumbersAndFilesLoadedAreTheRunsHistory) {
  {
    Detector detector("KorvexSolT", "");
    RunWatch watch;
    watch.Look();
    watch.NoteGiven("20001");
    SerialNumberLoadState = SerialLoadRunning;
    SetTextBuffer(DetectorSerial, DetectorSerialSize, "20001");  // the dialog shows the number typed
    EXPECT_EQ(watch.Look().serialReported, "") << "not reported before the check";
    SerialNumberLoadState = SerialLoadChecking;
    watch.Look();
    SerialNumberLoadState = SerialLoadLoaded;
    watch.Look();
    DownloadState = 2;
    LoadingBegan = true;
    TransferFileIndex = RadarFirmware;  // voice and database are in
    watch.Look();
    DownloadState = 0;  // the radar firmware failed
    const RunSnapshot& end = watch.Final(5, "the radar firmware could not be loaded");
    EXPECT_EQ(end.phase, RunPhase::Finished);
    EXPECT_EQ(end.serialCame, "");
    EXPECT_EQ(end.serialGiven, "20001");
    EXPECT_EQ(end.serialReported, "20001");
    ASSERT_EQ(end.loaded.size(), 3u);
    const auto file = BuildSerialNumberFile(LinkSerial, false, "20001");
    EXPECT_EQ(end.loaded[0].kind, "serial number");
    EXPECT_EQ(end.loaded[0].sha256, platform::Sha256Hex(file.data(), file.size()));
    EXPECT_EQ(end.loaded[1].kind, "voice");
    EXPECT_EQ(end.loaded[1].size, 1000u);
    EXPECT_EQ(end.loaded[1].sha256, platform::Sha256Hex(VoiceBuffer, 1000));
    EXPECT_EQ(end.loaded[2].kind, "database");
    ASSERT_TRUE(end.outcome);
    EXPECT_EQ(end.outcome->status, 5);
  }
  {
    // It reports another number than the one given: that one is what it reported.
    Detector detector("KorvexSolT", "");
    RunWatch watch;
    watch.Look();
    watch.NoteGiven("20002");
    SerialNumberLoadState = SerialLoadChecking;
    watch.Look();
    SetTextBuffer(DetectorSerial, DetectorSerialSize, "55555");
    SerialNumberLoadState = SerialLoadFailed;
    const RunSnapshot& end = watch.Final(5, "reports another");
    EXPECT_EQ(end.serialReported, "55555");
    EXPECT_TRUE(end.loaded.empty());
  }
  {
    Detector detector("KorvexSolT", "31415");
    RunWatch watch;
    watch.Look();
    DownloadState = 3;
    const RunSnapshot& end = watch.Final(0, "");
    EXPECT_EQ(end.serialCame, "31415");
    EXPECT_EQ(end.loaded.size(), 4u);
  }
}

TEST(UnitMessages, ASnapshotCrossesToTheBenchWhole) {
  RunSnapshot s;
  s.phase = RunPhase::Loading;
  s.link = LinkDrive;
  s.model = "Korvex\tArc";
  s.serialNow = "12345";
  s.serialCame = "12345";
  s.fileKind = "radar firmware";
  s.fileIndex = 3;
  s.fileCount = 4;
  s.bytesDone = 123;
  s.bytesTotal = 4567;
  s.bytesLeftToLoad = 99999;
  s.rate = 2048.7;
  s.rateSeconds = 5;
  s.quietSeconds = 2;
  s.asked = s.answered = s.loadingBegan = true;
  const auto back = DecodeSnapshot(ParseUnitMessage(EncodeSnapshot(s)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->phase, s.phase);
  EXPECT_EQ(back->link, s.link);
  EXPECT_EQ(back->model, s.model);  // as the detector gave it, its tab too
  EXPECT_EQ(back->fileKind, s.fileKind);
  EXPECT_EQ(back->fileIndex, 3);
  EXPECT_EQ(back->bytesDone, 123u);
  EXPECT_EQ(back->bytesTotal, 4567u);
  EXPECT_EQ(back->bytesLeftToLoad, s.bytesLeftToLoad);
  EXPECT_EQ(back->rate, 2048);
  EXPECT_EQ(back->quietSeconds, 2);
  EXPECT_TRUE(back->answered && back->asked && back->loadingBegan);
  EXPECT_EQ(back->serialCame, "12345");

  for (const char* line :
       {"state\tphase=dancing", "state", "progress\tsubject=Voice status\tpercent=4",
        "state\tphase=loading\tlink=1\tindex=x\tcount=4\tdone=1\ttotal=2\trate=0\trate-seconds=0\tquiet=0"})
    EXPECT_FALSE(DecodeSnapshot(ParseUnitMessage(line))) << line;
  // Figures that no run has: a place past the count or below 0, more bytes
  // done than the file has, a negative quiet time.
  const std::string head = "state\tphase=loading\tlink=1\trate=0\trate-seconds=0\t";
  EXPECT_TRUE(DecodeSnapshot(ParseUnitMessage(head + "index=4\tcount=4\tdone=2\ttotal=2\tquiet=0")));
  for (const char* figures :
       {"index=5\tcount=4\tdone=1\ttotal=2\tquiet=0", "index=-1\tcount=4\tdone=1\ttotal=2\tquiet=0",
        "index=0\tcount=-4\tdone=1\ttotal=2\tquiet=0", "index=1\tcount=4\tdone=3\ttotal=2\tquiet=0",
        "index=1\tcount=4\tdone=1\ttotal=2\tquiet=-7"})
    EXPECT_FALSE(DecodeSnapshot(ParseUnitMessage(head + figures))) << figures;
}

// A run's end and the files it loaded, read strictly: a status of the
// console's table (0 to 255) and a file's size and SHA-256 as figures.
TEST(UnitMessages, AnEndAndALoadedFileReadOnlyAsTheyAreWritten) {
  EXPECT_EQ(DecodeEndStatus(ParseUnitMessage("end\tstatus=5\treason=why")), 5);
  for (const char* line :
       {"end\tstatus=99999999999", "end\tstatus=-1", "end\tstatus=256", "end\tstatus=", "end\tstatus=5x", "end"})
    EXPECT_EQ(DecodeEndStatus(ParseUnitMessage(line)), std::nullopt) << line;
  const std::string digest(64, 'a');
  const auto file = DecodeLoaded(ParseUnitMessage("loaded\tkind=voice\tsize=7024\tsha256=" + digest));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, "voice");
  EXPECT_EQ(file->size, 7024u);
  EXPECT_EQ(file->sha256, digest);
  for (const std::string& line :
       {"loaded\tkind=voice\tsize=-1\tsha256=" + digest,
        "loaded\tkind=voice\tsize=99999999999999999999999\tsha256=" + digest,
        std::string("loaded\tkind=voice\tsize=7024\tsha256=zz"), "loaded\tkind=\tsize=7024\tsha256=" + digest,
        "loaded\tkind=voice\tsize=7024\tsha256=" + std::string(64, 'G')})
    EXPECT_EQ(DecodeLoaded(ParseUnitMessage(line)), std::nullopt) << line;
}

TEST(UnitMessages, ABenchAndAUnitOfAnotherProtocolRefuseEachOther) {
  EXPECT_EQ(GreetingProblem(ParseUnitMessage(EncodeGreeting("unit", "9.9")), "unit"), "");
  EXPECT_EQ(GreetingProblem(ParseUnitMessage(EncodeGreeting("bench")), "bench"), "");
  EXPECT_EQ(GreetingProblem(ParseUnitMessage("unit\tprotocol=1\tversion=1.0"), "unit"),
            "the updater serving it speaks unit protocol 1 (updater 1.0), this updater 3: use the same updater for the "
            "bench and its units");
  // A unit of before the protocol had a version says "detector" first.
  EXPECT_NE(GreetingProblem(ParseUnitMessage("detector\tmodel=KorvexSolT"), "unit").find("does not speak"),
            std::string::npos);
  EXPECT_NE(GreetingProblem(ParseUnitMessage(""), "bench").find("the bench does not speak"), std::string::npos);
}

// Files the drive's load passed over (the drive could not be opened for them)
// are past the run's file but never went in: they are not counted as loaded.
TEST(RunWatch, FilesPassedOverAreNotLoaded) {
  ResetDeviceStateForTest();
  Detector detector("KorvexSolT", "12345");
  RunWatch watch;
  watch.Look();
  DownloadState = 2;
  LoadingBegan = true;
  TransferFileIndex = Database;
  watch.Look();
  TransferPassedOver = (1u << Database) | (1u << RadarFirmware) | (1u << Firmware);
  TransferFileIndex = 4;  // past the last file: every remaining one was passed over
  watch.Look();
  DownloadState = 0;
  const RunSnapshot& end = watch.Final(5, "the database file: the drive had vanished");
  ASSERT_EQ(end.loaded.size(), 1u);
  EXPECT_EQ(end.loaded[0].kind, "voice");
  ResetDeviceStateForTest();
}

}  // namespace
