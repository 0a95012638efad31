// The loading exchange of one file with a serial-connected detector: start
// command, go-ahead, size reply, erase or size packet, then 256-byte blocks with
// checksums and retries. Both serial workers (the update transfer and the
// serial-number load) run it over an ExchangeLink, which the real port and the
// tests' links implement.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Timing.h"
#include "format/DetectorFileHeader.h"

// What the exchange needs of the serial link: the port's Purge / WriteData, the
// reception state of the latest chunk, and the clock of its waits.
class ExchangeLink {
 public:
  // Gone: the port's device went away; nothing can answer any more.
  enum class Wait { Arrived, NoReply, Shutdown, Gone };
  virtual ~ExchangeLink() = default;
  // Discards pending input and resets the byte count and the arrival flag.
  virtual void Purge() = 0;
  virtual void Write(const uint8_t* data, uint32_t size) = 0;
  // Clears the arrival flag and the first byte of the latest chunk.
  virtual void ForgetReply() = 0;
  // Restarts the reply clock, then waits until a chunk arrived since the last
  // purge or reset, or more than `limitTicks` poll ticks passed.
  virtual Wait WaitForChunk(int limitTicks) = 0;
  // The same for at least `count` bytes received since the last purge.
  virtual Wait WaitForBytes(int32_t count, int limitTicks) = 0;
  // Byte `index` of the latest chunk.
  virtual uint8_t ChunkByte(size_t index) = 0;
  // False when shutdown cut the pause short.
  virtual bool Pause(std::chrono::microseconds duration) = 0;
  // The exchange of one file is over (whatever its result): nothing more is
  // waited for until the next one begins.
  virtual void ExchangeEnded() {}
};

// TransferMode values: the start command and the size rule.
constexpr int8_t kModePlaced = 2;      // "s": data placed at DataOffset
constexpr int8_t kModeWholeImage = 1;  // "d": firmware image at offset 0
constexpr int8_t kModeUpperImage = 0;  // "u": firmware image above DataOffset

constexpr uint32_t kBlockSize = 256;
constexpr int kMaxRetries = 10;  // a block goes at most 11 times in a row
constexpr int kReplyLimitTicks = 3;
constexpr int kSizePacketLimitTicks = 5;
// The most a detector may ask for in one load: far above any detector's memory
// (8 MiB), so that a hostile or garbled size reply cannot make a load endless.
constexpr uint32_t kMaxTransferTotal = 64u << 20;

// One file as the exchange sends it: the whole file (header included) as held.
struct ExchangeFile {
  const uint8_t* data = nullptr;
  uint32_t heldSize = 0;  // bytes of the file actually held
  int8_t mode = kModePlaced;
  DetectorFileHeader header;
  const char* name = "file";  // for the log
};

// Checks a held file before anything of it is sent: the marker, the FileType
// that `mode` requires, and that the data the header announces is held whole.
// The firmware's mode follows from DataOffset (0: whole image, else upper).
// False when the file is not correct.
bool PrepareExchangeFile(const uint8_t* data, uint32_t heldSize, bool firmware, ExchangeFile& file);

struct ExchangeOptions {
  // The update transfer's extra pauses (after the start's answer, after the
  // go-ahead, after each block in modes 1 and 0) and its final 100 %.
  bool transferWorker = true;
  // The run's pauses and the size reply's bound (the run's configuration has it).
  Timing timing;
};

enum class ExchangeResult { Complete, Failed, Shutdown };

struct ExchangeReport {
  ExchangeResult result = ExchangeResult::Failed;
  std::string failure;  // where it failed, e.g. "block 17: no reply"
  // The same in words for the user: the step and what the detector did, e.g.
  // "block 17 of 4100: the detector answered 'N' 11 times".
  std::string reason;
  uint32_t blocks = 0;      // blocks the detector completed
  uint32_t retries = 0;     // block attempts repeated, over the whole file
  uint32_t roundTrips = 0;  // blocks sent, repeats included
};

// Runs the exchange of one file in the file's mode; writes UnitSize, UnitCount,
// TransferTotal, BlockSize and ProgressPercent as it goes.
ExchangeReport RunFileExchange(ExchangeLink& link, const ExchangeFile& file, const ExchangeOptions& options);

// The two checksum bytes of a block: the low two bytes of the sum of its bytes.
void BlockChecksum(const uint8_t* block, size_t size, uint8_t out[2]);
