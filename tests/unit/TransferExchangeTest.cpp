// The loading exchange of one file, against the simulator's side of it.
#include <gtest/gtest.h>

#include "core/DeviceState.h"
#include "core/Timing.h"
#include "tests/unit/TransferSupport.h"

using namespace transfertest;

namespace {

class ExchangeTest : public ::testing::Test {
 protected:
  ExchangeTest() { ResetDeviceStateForTest(); }
  ~ExchangeTest() override { ResetDeviceStateForTest(); }

  // Prepares the file and runs it through the exchange in one call. The check is an EXPECT because
  // an ASSERT cannot be used in a function that returns a value.
  ExchangeReport Load(SimulatedLink& link, const std::vector<uint8_t>& file, bool firmware,
                      ExchangeOptions options = {}) {
    ExchangeFile f;
    EXPECT_TRUE(PrepareExchangeFile(file.data(), static_cast<uint32_t>(file.size()), firmware, f));
    return RunFileExchange(link, f, options);
  }
};

// Builds the string byte by byte so that zero bytes are kept; a string made from a plain literal
// would end at the first one.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(BlockChecksumTest, LowTwoBytesOfTheSum) {
  // The low byte comes first. For example, 256 bytes of 0xFF add up to 65280 = 0xFF00, which gives
  // lo 0x00 and hi 0xFF. Every uniform block has a low byte of 0, so the ramp below is needed to
  // show a low byte that is not.
  struct Case {
    uint8_t fill;
    uint8_t lo, hi;
  } cases[] = {{0xFF, 0x00, 0xFF}, {0x00, 0x00, 0x00}, {0x01, 0x00, 0x01}, {0x80, 0x00, 0x80}};
  for (const Case& c : cases) {
    std::vector<uint8_t> block(256, c.fill);
    uint8_t sum[2];
    BlockChecksum(block.data(), block.size(), sum);
    EXPECT_EQ(sum[0], c.lo) << int(c.fill);
    EXPECT_EQ(sum[1], c.hi) << int(c.fill);
  }
  std::vector<uint8_t> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);  // sum 32640 = 0x7F80
  uint8_t sum[2];
  BlockChecksum(ramp.data(), ramp.size(), sum);
  EXPECT_EQ(sum[0], 0x80);
  EXPECT_EQ(sum[1], 0x7F);
}

TEST_F(ExchangeTest, VoiceFileOf1000BytesGoesAsFourBlocksPaddedWithFF) {
  LoadingOptions o;
  // The total is the data rounded up to whole units: 1000 bytes need two units of 512, so 1024
  // bytes go out as four blocks of 256.
  o.unitSize = 512;
  o.unitCount = 100;
  SimulatedLink link(o);
  auto file = MakeDetectorFile(kFileTypePlaced, 0x20000, 1000, 3);
  auto report = Load(link, file, false);
  ASSERT_EQ(report.result, ExchangeResult::Complete) << report.failure;

  EXPECT_EQ(TransferTotal.load(), 1024u);
  EXPECT_EQ(UnitSize.load(), 512u);
  EXPECT_EQ(link.writes[0], "s\r\n");
  EXPECT_EQ(link.writes[1], "Y\r\n");
  // Both numbers are four bytes with the lowest first: 0x20000 becomes 00 00 02 00 and 1024 =
  // 0x400 becomes 00 04 00 00.
  EXPECT_EQ(link.writes[2], Bytes({0x00, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00, 0x00}));  // offset, total
  EXPECT_EQ(link.Count("C\r\n"), 4u);
  // With nothing rejected, C and K each go out once for each block, and a voice file sends no
  // erase command.
  EXPECT_EQ(link.Count("K\r\n"), 4u);
  EXPECT_EQ(link.Count("e\r\n"), 0u);

  // The fourth block: data bytes 768 to 999, then 24 bytes 0xFF.
  std::vector<std::string> blocks;
  // Data blocks are told apart by their length alone: commands are three bytes and the size packet
  // is eight.
  for (auto& w : link.writes)
    if (w.size() == 256) blocks.push_back(w);
  ASSERT_EQ(blocks.size(), 4u);
  const std::string& last = blocks[3];
  // 1024 skips the file header and 768 the three earlier blocks, which leaves 1000 - 768 = 232
  // data bytes.
  EXPECT_EQ(last.substr(0, 232), std::string(file.begin() + 1024 + 768, file.end()));
  EXPECT_EQ(last.substr(232), std::string(24, '\xFF'));

  ASSERT_EQ(link.peer.Loads().size(), 1u);
  const LoadRecord& r = link.peer.Loads()[0];
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.command, 's');
  EXPECT_EQ(r.offset, 0x20000u);
  EXPECT_EQ(r.checksumErrors, 0u);
  EXPECT_EQ(r.data, Padded(file, 1024));
  EXPECT_EQ(ProgressPercent.load(), 100);
}

// Firmware images: the start command and the bytes sent follow DataOffset.
TEST_F(ExchangeTest, FirmwareModesByDataOffset) {
  // An offset of 0 loads the whole memory with d. Any bytes below a higher offset are left out
  // with u, so 8192 gives 65536 - 8192 = 57344 bytes.
  struct Case {
    uint32_t dataOffset;
    const char* start;
    int8_t mode;
    uint32_t total;  // 1024 x 64 = 65536 of memory
  } cases[] = {{0, "d\r\n", kModeWholeImage, 65536}, {8192, "u\r\n", kModeUpperImage, 65536 - 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    ResetDeviceStateForTest();
    LoadingOptions o;
    o.imageUnitSize = 1024;
    o.imageUnitCount = 64;
    SimulatedLink link(o);
    auto file = MakeDetectorFile(kFileTypeFirmware, c.dataOffset, 30000, 9);
    // The file is prepared here and not through Load because the test also reads the mode that was
    // chosen.
    ExchangeFile f;
    ASSERT_TRUE(PrepareExchangeFile(file.data(), static_cast<uint32_t>(file.size()), true, f));
    EXPECT_EQ(f.mode, c.mode);
    auto report = RunFileExchange(link, f, {});
    ASSERT_EQ(report.result, ExchangeResult::Complete) << report.failure;
    EXPECT_EQ(link.writes[0], c.start);
    EXPECT_EQ(link.writes[1], "Y\r\n");
    EXPECT_EQ(link.writes[2], "e\r\n");  // the erase, and no size packet
    EXPECT_EQ(link.writes[3], "C\r\n");
    EXPECT_EQ(TransferTotal.load(), c.total);
    // The count follows the memory to fill, not the 30000 data bytes: 65536 / 256 = 256 blocks for
    // d and 57344 / 256 = 224 for u.
    EXPECT_EQ(link.Count("C\r\n"), c.total / 256);
    EXPECT_EQ(report.blocks, c.total / 256);
  }
}

TEST_F(ExchangeTest, FirmwareBytesLandAtTheTopOfMemoryInUpperMode) {
  LoadingOptions o;
  o.imageUnitSize = 512;
  o.imageUnitCount = 32;  // 16384 bytes of memory
  // The load covers 16384 - 4096 = 12288 bytes, of which 5000 are data and the remaining 7288 are
  // 0xFF.
  auto file = MakeDetectorFile(kFileTypeFirmware, 4096, 5000, 1);
  std::vector<LoadRecord> loads;
  {
    SimulatedLink link(o);
    ASSERT_EQ(Load(link, file, true).result, ExchangeResult::Complete);
    link.Write(reinterpret_cast<const uint8_t*>("i\r\n"), 3);  // anything else ends the load
    loads = link.peer.Loads();
  }
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_TRUE(loads[0].complete);
  EXPECT_EQ(loads[0].offset, 4096u);
  EXPECT_EQ(loads[0].data, Padded(file, 16384 - 4096));
}

// Repeated blocks: up to ten repeats in a row go on, the eleventh ends the run.
TEST_F(ExchangeTest, RetriesOfOneBlock) {
  struct Case {
    const char* what;
    LoadStep silentAt;
    int times;
    ExchangeResult result;
    const char* reason;  // of a failure, in words
  } cases[] = {
      {"ten rejections", LoadStep::None, 10, ExchangeResult::Complete, ""},
      {"eleven rejections", LoadStep::None, 11, ExchangeResult::Failed,
       "block 3 of 5: the detector answered 'N' 11 times"},
      {"ten silent blocks", LoadStep::Block, 10, ExchangeResult::Complete, ""},
      {"eleven silent blocks", LoadStep::Block, 11, ExchangeResult::Failed,
       "block 3 of 5: the detector did not answer the block 11 times"},
      {"ten silent checksums", LoadStep::Checksum, 10, ExchangeResult::Complete, ""},
      {"eleven silent checksums", LoadStep::Checksum, 11, ExchangeResult::Failed,
       "block 3 of 5: the detector did not answer the checksum 11 times"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadingOptions o;
    o.unitSize = 256;
    if (c.silentAt == LoadStep::None) {
      o.rejectBlock = 3;
      o.rejectTimes = c.times;
    } else {
      o.silentAt = c.silentAt;
      o.silentBlock = 3;
      o.silentTimes = c.times;
    }
    SimulatedLink link(o);
    auto file = MakeDetectorFile(kFileTypePlaced, 0, 256 * 5, 4);
    auto report = Load(link, file, false);
    EXPECT_EQ(report.result, c.result) << report.failure;
    const uint32_t sends = static_cast<uint32_t>(std::min(c.times, 10)) + 1;
    if (c.result == ExchangeResult::Complete) {
      EXPECT_EQ(report.blocks, 5u);
      EXPECT_EQ(report.roundTrips, 5u + sends - 1);
      EXPECT_EQ(link.peer.Loads().at(0).data, Padded(file, 256 * 5));
    } else {
      EXPECT_EQ(report.blocks, 2u);
      EXPECT_EQ(report.roundTrips, 2u + 11u);  // the third block went 11 times
      EXPECT_NE(report.failure.find("block 3"), std::string::npos) << report.failure;
      EXPECT_EQ(report.reason, c.reason);
    }
    if (c.silentAt != LoadStep::None) {
      EXPECT_FALSE(link.timeouts.empty());
      for (int limit : link.timeouts) EXPECT_EQ(limit, kReplyLimitTicks);
    }
  }
}

// The attempts at one block fail in more than one way: the reason counts each.
TEST_F(ExchangeTest, TheReasonCountsEachWayABlockFailed) {
  LoadingOptions o;
  o.unitSize = 256;
  o.rejectBlock = 2;
  o.rejectTimes = 6;
  o.silentAt = LoadStep::Checksum;
  o.silentBlock = 2;
  o.silentTimes = 5;
  SimulatedLink link(o);
  auto report = Load(link, MakeDetectorFile(kFileTypePlaced, 0, 256 * 4, 4), false);
  EXPECT_EQ(report.result, ExchangeResult::Failed);
  EXPECT_EQ(report.reason, "block 2 of 4: the detector answered 'N' 6 times and did not answer the checksum 5 times");
}

TEST_F(ExchangeTest, EndEarlyCompletesTheFileAtOnce) {
  LoadingOptions o;
  o.unitSize = 256;
  // Six blocks are due, but the detector ends the load at the second. The run still counts as
  // complete, with 2 x 256 = 512 bytes received.
  o.endEarlyBlock = 2;
  SimulatedLink link(o);
  auto file = MakeDetectorFile(kFileTypePlaced, 0, 256 * 6, 5);
  auto report = Load(link, file, false);
  ASSERT_EQ(report.result, ExchangeResult::Complete);
  EXPECT_EQ(link.Count("C\r\n"), 2u);
  EXPECT_EQ(report.blocks, 2u);
  ASSERT_EQ(link.peer.Loads().size(), 1u);
  EXPECT_EQ(link.peer.Loads()[0].data.size(), 512u);
}

// A detector that stops answering ends the run with the limit of that step.
TEST_F(ExchangeTest, SilenceAtAStepFailsTheRun) {
  constexpr const char* kNoSizes = "after the go-ahead: the detector did not send its memory sizes";
  struct Case {
    LoadStep step;
    bool firmware;
    bool shortSizeReply;
    int limit;
    const char* failure;
    const char* reason;  // in words
  } cases[] = {
      {LoadStep::Start, false, false, kReplyLimitTicks, "start: no reply",
       "the start command: the detector did not answer"},
      {LoadStep::SizeReply, false, false, Timing{}.sizeReplyLimitTicks, "size reply: none", kNoSizes},
      {LoadStep::SizeReply, true, false, Timing{}.sizeReplyLimitTicks, "size reply: none", kNoSizes},
      {LoadStep::None, false, true, Timing{}.sizeReplyLimitTicks, "size reply: none", kNoSizes},
      {LoadStep::None, true, true, Timing{}.sizeReplyLimitTicks, "size reply: none", kNoSizes},
      {LoadStep::Erase, true, false, kReplyLimitTicks, "erase: no reply",
       "the erase command: the detector did not answer"},
      {LoadStep::SizePacket, false, false, kSizePacketLimitTicks, "size packet: no reply",
       "the size packet: the detector did not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    LoadingOptions o;
    o.silentAt = c.step;
    o.shortSizeReply = c.shortSizeReply;
    SimulatedLink link(o);
    auto file = MakeDetectorFile(c.firmware ? kFileTypeFirmware : kFileTypePlaced, 0, 700, 6);
    auto report = Load(link, file, c.firmware);
    EXPECT_EQ(report.result, ExchangeResult::Failed);
    EXPECT_EQ(report.failure, c.failure);
    EXPECT_EQ(report.reason, c.reason);
    ASSERT_EQ(link.timeouts.size(), 1u);
    EXPECT_EQ(link.timeouts[0], c.limit);
    EXPECT_EQ(link.Count("C\r\n"), 0u);
  }
}

// Sizes that leave nothing sensible to send end the run before any block.
TEST_F(ExchangeTest, SizesThatCannotBeSentFailTheRun) {
  struct Case {
    const char* what;
    bool firmware;
    uint32_t unitSize, unitCount, dataOffset, dataLength;
  } cases[] = {
      {"UnitSize 0 for s", false, 0, 100, 0, 700},
      {"UnitSize 0 for d", true, 0, 100, 0, 700},
      {"UnitCount 0 for d", true, 1024, 0, 0, 700},
      {"offset past the memory for u", true, 1024, 4, 8192, 700},
      {"empty data for s", false, 512, 100, 0, 0},
      // Hostile or garbled size replies: a length no counter reaches, more than
      // any detector holds, or less than the data.
      {"UnitSize 0xFFFFFFFF for s", false, 0xFFFFFFFF, 1, 0, 700},
      {"a total beyond any detector's memory for s", false, 128u << 20, 1, 0, 700},
      {"a memory beyond any detector's for d", true, 0xFFFF, 0xFFFF, 0, 700},
      {"a memory smaller than the data for d", true, 1024, 1, 0, 2000},
      {"room above the offset smaller than the data for u", true, 1024, 16, 8192, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadingOptions o;
    // Both pairs of sizes get the row's values, so one table serves voice and firmware files
    // alike.
    o.unitSize = o.imageUnitSize = c.unitSize;
    o.unitCount = o.imageUnitCount = c.unitCount;
    SimulatedLink link(o);
    auto file = MakeDetectorFile(c.firmware ? kFileTypeFirmware : kFileTypePlaced, c.dataOffset, c.dataLength, 6);
    auto report = Load(link, file, c.firmware);
    EXPECT_EQ(report.result, ExchangeResult::Failed);
    EXPECT_EQ(link.Count("C\r\n"), 0u);
    EXPECT_EQ(link.Count("e\r\n"), 0u) << "nothing is erased for a load that cannot be carried out";
    // The state is not reset between rows, so a row that moved the progress would also show up in
    // the rows after it.
    EXPECT_EQ(ProgressPercent.load(), 0);
  }
}

TEST_F(ExchangeTest, TransferWorkerPausesAreLeftOutForTheSerialNumberLoad) {
  using std::chrono::microseconds;
  const Timing t = Timing{}.ScaledDown(7);  // the pauses are the run's own, not the program's
  for (bool transfer : {true, false}) {
    SCOPED_TRACE(transfer);
    LoadingOptions o;
    o.imageUnitSize = 256;
    o.imageUnitCount = 2;
    SimulatedLink link(o);
    auto file = MakeDetectorFile(kFileTypeFirmware, 0, 300, 1);
    ASSERT_EQ(Load(link, file, true, ExchangeOptions{transfer, t}).result, ExchangeResult::Complete);
    std::vector<microseconds> expected{microseconds(t.beforeStart)};
    if (transfer) {
      expected.push_back(t.shortPause);
      expected.push_back(t.afterGoAhead);
      expected.push_back(t.shortPause);  // after each of the two blocks
      expected.push_back(t.shortPause);
    }
    expected.push_back(t.afterFile);
    EXPECT_EQ(link.pauses, expected);
  }
}

TEST(PrepareExchangeFileTest, RefusesFilesThatAreNotCorrect) {
  // sizeDelta changes only the size that is passed on, not the file itself. With no data and -1,
  // the size is one byte less than a header.
  struct Case {
    const char* what;
    bool firmware;
    uint8_t fileType;
    uint32_t dataLength;
    int32_t sizeDelta;  // held size relative to the file
    bool breakMarker;
    bool ok;
  } cases[] = {
      {"a voice file", false, 2, 1000, 0, false, true},
      {"a firmware file", true, 1, 1000, 0, false, true},
      {"no marker", false, 2, 1000, 0, true, false},
      {"FileType 1 for s", false, 1, 1000, 0, false, false},
      {"FileType 2 for firmware", true, 2, 1000, 0, false, false},
      {"DataLength beyond the held bytes", false, 2, 1000, -1, false, false},
      {"shorter than the header", false, 2, 0, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = MakeDetectorFile(c.fileType, 0, c.dataLength, 1);
    if (c.breakMarker) file[5] = 'X';
    ExchangeFile f;
    // The sum is signed so that -1 takes one byte off: a header of 1024 and 1000 data bytes give
    // 2023, one short of what the header announces.
    const uint32_t held = static_cast<uint32_t>(static_cast<int64_t>(file.size()) + c.sizeDelta);
    EXPECT_EQ(PrepareExchangeFile(file.data(), held, c.firmware, f), c.ok);
  }
}

}  // namespace
