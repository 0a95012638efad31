// The loading exchange of one file against a detector whose every reply comes
// from the input: the answer to the start, the size reply (whole or in pieces),
// the answer to the erase or the size packet, the block and checksum answers,
// and silences. The link pauses at once and keeps a simulated clock, so a
// silence costs only its count.
//
// Checked: the exchange ends, and within eleven silent waits once the detector
// stops answering; it reads nothing outside the held file (the file
// sits in a heap block of exactly its size); every block carries the file's
// bytes at its place, 0xFF beyond, and is followed by its checksum; the size
// packet and TransferTotal follow the size rule of the file's mode.
//
// Input:
//   0      flags: bit 0 firmware file, bit 1 update transfer (else the
//          serial-number load), bit 2 skip the header check, so the header
//          may claim more data than is held
//   1..4   DataOffset, little-endian
//   5..8   DataLength, little-endian
//   9..10  bytes held (after the header when it is checked), little-endian, mod 8193
//   11     FileType
//   12..   replies: a length byte L and L bytes; L 0 is a silence (the wait runs
//          out). After the last reply the detector stays silent.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/DeviceState.h"
#include "core/Timing.h"
#include "format/DetectorFileHeader.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Log.h"
#include "serial/FileExchange.h"

namespace {

constexpr size_t kParams = 12;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

const char* StartCommand(int8_t mode) {
  return mode == kModePlaced ? "s\r\n" : mode == kModeWholeImage ? "d\r\n" : "u\r\n";
}

class ScriptedLink : public ExchangeLink {
 public:
  ScriptedLink(const uint8_t* script, size_t size, const ExchangeFile& file)
      : m_script(script), m_size(size), m_file(file), m_waitBound(24 * (size + 2) + 16) {}

  void Purge() override {
    m_total = 0;
    m_arrived = false;
  }

  void Write(const uint8_t* data, uint32_t size) override {
    const std::string message(reinterpret_cast<const char*>(data), size);
    if (m_writes == 0) FUZZ_CHECK(message == StartCommand(m_file.mode));
    if (m_writes == 1) FUZZ_CHECK(message == "Y\r\n");
    ++m_writes;
    if (m_previous == "C\r\n") {
      FUZZ_CHECK(size == kBlockSize);
      CheckBlock(data);
      std::memcpy(m_lastBlock, data, kBlockSize);
    } else if (m_previous == "K\r\n") {
      FUZZ_CHECK(size == 2);
      uint32_t sum = 0;
      for (uint8_t b : m_lastBlock) sum += b;
      FUZZ_CHECK(data[0] == (sum & 0xFF) && data[1] == ((sum >> 8) & 0xFF));
      m_checksumSent = true;
    } else if (size == 8) {
      sizePacket.assign(data, data + 8);
    }
    m_previous = message;
  }

  void ForgetReply() override {
    m_arrived = false;
    if (!m_chunk.empty()) m_chunk[0] = 0;
  }

  Wait WaitForChunk(int limitTicks) override {
    CountWait();
    const bool answersChecksum = m_checksumSent;
    m_checksumSent = false;
    if (!m_arrived && !NextReply()) return NoReply(limitTicks);
    if (answersChecksum && !m_chunk.empty()) {
      if (m_chunk[0] == 'P') ++blocksDone;
      if (m_chunk[0] == 'E') endedByE = true;
    }
    return Wait::Arrived;
  }

  Wait WaitForBytes(int32_t count, int limitTicks) override {
    CountWait();
    while (m_total < count) {
      if (!NextReply()) return NoReply(limitTicks);
    }
    sizeChunk = m_chunk;
    return Wait::Arrived;
  }

  uint8_t ChunkByte(size_t index) override { return index < m_chunk.size() ? static_cast<uint8_t>(m_chunk[index]) : 0; }

  bool Pause(std::chrono::microseconds) override { return true; }

  // The simulated reply clock: a wait that runs out costs its limit plus one
  // poll tick. Counted once the detector has nothing more to say.
  int silentWaits = 0;
  int silentTicks = 0;
  uint32_t blocksDone = 0;  // 'P' answers to a checksum
  bool endedByE = false;
  std::string sizeChunk;  // the latest chunk when the size reply was complete
  std::vector<uint8_t> sizePacket;

 private:
  Wait NoReply(int limitTicks) {
    if (m_pos >= m_size) {
      ++silentWaits;
      silentTicks += limitTicks + 1;
    }
    return Wait::NoReply;
  }

  // The detector's next answer; false for a silence.
  bool NextReply() {
    if (m_pos >= m_size) return false;
    const size_t announced = m_script[m_pos++];
    const size_t length = std::min(announced, m_size - m_pos);
    if (length == 0) return false;
    m_chunk.assign(reinterpret_cast<const char*>(m_script + m_pos), length);
    m_pos += length;
    m_total += static_cast<int32_t>(length);
    m_arrived = true;
    return true;
  }

  void CountWait() {
    if (++m_waits > m_waitBound) {
      std::fprintf(stderr, "the exchange does not end: %zu waits on %zu bytes of replies\n", m_waits, m_size);
      std::abort();
    }
  }

  // Block k holds the data bytes 256k on, as far as the header's DataLength and
  // the bytes held reach, and 0xFF after them.
  void CheckBlock(const uint8_t* block) const {
    uint8_t expected[kBlockSize];
    std::memset(expected, 0xFF, sizeof expected);
    const uint64_t first = uint64_t{blocksDone} * kBlockSize;
    const uint64_t dataEnd = std::min<uint64_t>(m_file.header.DataLength, m_file.heldSize > kDetectorHeaderSize
                                                                              ? m_file.heldSize - kDetectorHeaderSize
                                                                              : 0);
    if (first < dataEnd)
      std::memcpy(expected, m_file.data + kDetectorHeaderSize + first, std::min<uint64_t>(kBlockSize, dataEnd - first));
    FUZZ_CHECK(std::memcmp(block, expected, kBlockSize) == 0);
  }

  const uint8_t* m_script;
  size_t m_size;
  size_t m_pos = 0;
  const ExchangeFile& m_file;
  const size_t m_waitBound;
  size_t m_waits = 0;
  std::string m_chunk;
  int32_t m_total = 0;
  bool m_arrived = false;
  size_t m_writes = 0;
  std::string m_previous;
  uint8_t m_lastBlock[kBlockSize] = {};
  bool m_checksumSent = false;
};

void ResetTransferValues() {
  UnitSize.store(0);
  UnitCount.store(0);
  TransferTotal.store(0);
  BlockSize.store(0);
  ProgressPercent.store(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::log::SetStderrLevel(platform::log::Level::Off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t params[kParams] = {};
  std::memcpy(params, data, std::min(size, kParams));
  const bool firmware = params[0] & 1;
  const bool transferWorker = params[0] & 2;
  const bool headerChecked = !(params[0] & 4);
  DetectorFileHeader header;
  header.DataOffset = Le32(params + 1);
  header.DataLength = Le32(params + 5);
  header.FileType = params[11];
  const uint32_t held = (params[9] | params[10] << 8) % 8193;

  // The file in a heap block of exactly its size, so that any read past it is caught.
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> p(kDetectorHeaderSize + 8192);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 131 + (i >> 8) + 7);
    return p;
  }();
  std::vector<uint8_t> bytes(pattern.begin(), pattern.begin() + (headerChecked ? kDetectorHeaderSize + held : held));
  ExchangeFile file;
  if (headerChecked) {
    WriteDetectorFileHeader(bytes.data(), header);
    if (!PrepareExchangeFile(bytes.data(), static_cast<uint32_t>(bytes.size()), firmware, file)) return 0;
  } else {
    file.data = bytes.data();
    file.heldSize = static_cast<uint32_t>(bytes.size());
    file.header = header;
    file.mode = !firmware ? kModePlaced : header.DataOffset == 0 ? kModeWholeImage : kModeUpperImage;
  }

  ResetTransferValues();
  const size_t skip = std::min(size, kParams);
  ScriptedLink link(data + skip, size - skip, file);
  ExchangeOptions options;
  options.transferWorker = transferWorker;
  const ExchangeReport report = RunFileExchange(link, file, options);

  FUZZ_CHECK(report.result != ExchangeResult::Shutdown);  // the link never shuts down
  // A detector that falls silent is given up at the latest when the block in
  // hand has had its eleven tries.
  FUZZ_CHECK(link.silentWaits <= kMaxRetries + 1);
  FUZZ_CHECK(link.silentTicks <= (kMaxRetries + 1) * (options.timing.sizeReplyLimitTicks + 1));
  if (report.result != ExchangeResult::Complete) return 0;

  const uint32_t total = TransferTotal.load();
  FUZZ_CHECK(total != 0);
  FUZZ_CHECK(report.blocks == link.blocksDone + (link.endedByE ? 1 : 0));
  FUZZ_CHECK(link.endedByE || uint64_t{link.blocksDone} * kBlockSize >= total);
  if (transferWorker) FUZZ_CHECK(ProgressPercent.load() == 100);

  // The sizes as the detector gave them, in the latest chunk of the size reply.
  uint8_t s[8] = {};
  std::memcpy(s, link.sizeChunk.data(), std::min<size_t>(8, link.sizeChunk.size()));
  if (file.mode == kModePlaced) {
    const uint32_t unit = Le32(s);
    FUZZ_CHECK(UnitSize.load() == unit && UnitCount.load() == Le32(s + 4));
    FUZZ_CHECK(link.sizePacket.size() == 8);
    FUZZ_CHECK(Le32(link.sizePacket.data()) == file.header.DataOffset);
    FUZZ_CHECK(Le32(link.sizePacket.data() + 4) == total);
    if (headerChecked) {
      // DataLength rounded up to a whole number of units.
      FUZZ_CHECK(total % unit == 0 && total >= file.header.DataLength && total - file.header.DataLength < unit);
    }
  } else {
    const uint64_t memory = uint64_t(s[0] | s[1] << 8) * uint64_t(s[2] | s[3] << 8);
    FUZZ_CHECK(link.sizePacket.empty());
    if (file.mode == kModeWholeImage) FUZZ_CHECK(total == memory);
    else FUZZ_CHECK(file.header.DataOffset < memory && total == memory - file.header.DataOffset);
  }
  return 0;
}
