// The loading exchange of one file. Every message is preceded by a purge, so a
// reply always belongs to the message just sent; a block is repeated until the
// detector takes it, at most eleven times in a row.
#include "serial/FileExchange.h"

#include <algorithm>
#include <cstring>

#include "core/DeviceState.h"
#include "platform/Log.h"
#include "serial/ExchangeWords.h"

namespace {

// Run drives one load through four steps, start, size reply, announcement and blocks, and each
// step returns false once the result in m_report says why it stopped. The steps hand values on
// through shared state: SizeReply stores UnitSize, UnitCount and TransferTotal, Announce narrows
// or replaces TransferTotal, and Blocks sends until that total is reached or the detector ends the
// file. PrepareExchangeFile must have accepted the data and filled the ExchangeFile before
// RunFileExchange is called.
constexpr const char* kModule = "serial";
constexpr uint8_t kAccepted = 'Y';
constexpr uint8_t kBlockDone = 'P';
constexpr uint8_t kFileDone = 'E';

// The default branch serves kModeUpperImage, and would serve an unknown mode too.
const char* StartCommand(int8_t mode) {
  switch (mode) {
    case kModePlaced: return "s\r\n";
    case kModeWholeImage: return "d\r\n";
    default: return "u\r\n";
  }
}

// One digit per half byte: 0x4E gives 4 and 14, so "0x4E".
std::string Hex(uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

std::chrono::microseconds Us(std::chrono::milliseconds ms) { return ms; }

constexpr const char* kPortGone = "the detector's port is gone";
constexpr const char* kPortWentAway = "the detector's port went away";
constexpr const char* kNoAnswer = "the detector did not answer";

class Exchange {
 public:
  Exchange(ExchangeLink& link, const ExchangeFile& file, const ExchangeOptions& options)
      : m_link(link), m_file(file), m_options(options), m_timing(m_options.timing) {}

  ExchangeReport Run() {
    if (!Start() || !SizeReply() || !Announce() || !Blocks()) return m_report;
    if (m_options.transferWorker) ProgressPercent.store(100);
    if (!Pause(m_timing.afterFile)) return m_report;
    m_report.result = ExchangeResult::Complete;
    platform::log::Info(kModule, std::string(m_file.name) + " loaded: mode " + std::to_string(m_file.mode) +
                                     ", UnitSize " + std::to_string(UnitSize.load()) + ", UnitCount " +
                                     std::to_string(UnitCount.load()) + ", TransferTotal " +
                                     std::to_string(TransferTotal.load()) + ", blocks " +
                                     std::to_string(m_report.blocks) + ", retries " + std::to_string(m_report.retries));
    return m_report;
  }

 private:
  // `where` for the log; `reason` for the user: the step, then what happened.
  bool Fail(const std::string& where, const std::string& reason) {
    m_report.result = ExchangeResult::Failed;
    m_report.failure = where;
    m_report.reason = reason;
    platform::log::Warn(kModule, std::string(m_file.name) + " (mode " + std::to_string(m_file.mode) + "): " + where);
    return false;
  }
  bool Shutdown() {
    m_report.result = ExchangeResult::Shutdown;
    return false;
  }
  bool Pause(std::chrono::milliseconds duration) { return m_link.Pause(Us(duration)) || Shutdown(); }
  // The port traces what it writes (CMycomm::WriteData): once is enough.
  void Send(const void* data, size_t size) {
    m_link.Write(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
  }
  void SendText(const char* text) { Send(text, std::strlen(text)); }

  // Waits for the answer to a step that must be accepted; false ends the run.
  // `stepWords` names the step for the user ("the start command").
  bool Accepted(int limitTicks, const char* step, const std::string& stepWords) {
    switch (m_link.WaitForChunk(limitTicks)) {
      case ExchangeLink::Wait::Shutdown: return Shutdown();
      case ExchangeLink::Wait::Gone:
        return Fail(std::string(step) + ": " + kPortGone, stepWords + ": " + kPortWentAway);
      case ExchangeLink::Wait::NoReply: return Fail(std::string(step) + ": no reply", stepWords + ": " + kNoAnswer);
      case ExchangeLink::Wait::Arrived: break;
    }
    uint8_t reply = m_link.ChunkByte(0);
    return reply == kAccepted || Fail(std::string(step) + ": answered " + Hex(reply),
                                      stepWords + ": the detector answered " + ReplyWords(reply));
  }

  bool Start() {
    if (!Pause(m_timing.beforeStart)) return false;
    m_link.Purge();
    SendText(StartCommand(m_file.mode));
    if (!Accepted(kReplyLimitTicks, "start", "the start command")) return false;
    if (m_options.transferWorker && !Pause(m_timing.shortPause)) return false;
    m_link.Purge();
    SendText("Y\r\n");
    if (m_options.transferWorker && !Pause(m_timing.afterGoAhead)) return false;
    BlockSize.store(static_cast<int32_t>(kBlockSize));
    return true;
  }

  // The detector's memory sizes. The reply gets its own bound: a detector that
  // falls silent after the go-ahead must not hold the worker for ever.
  bool SizeReply() {
    const bool wide = m_file.mode == kModePlaced;
    switch (m_link.WaitForBytes(wide ? 8 : 4, m_timing.sizeReplyLimitTicks)) {
      case ExchangeLink::Wait::Shutdown: return Shutdown();
      case ExchangeLink::Wait::Gone:
        return Fail(std::string("size reply: ") + kPortGone, std::string("after the go-ahead: ") + kPortWentAway);
      case ExchangeLink::Wait::NoReply:
        return Fail("size reply: none", "after the go-ahead: the detector did not send its memory sizes");
      case ExchangeLink::Wait::Arrived: break;
    }
    uint8_t b[8];
    for (size_t i = 0; i < 8; ++i) b[i] = m_link.ChunkByte(i);
    uint32_t unitSize, unitCount;
    if (wide) {
      unitSize = ReadLe32(b);
      unitCount = ReadLe32(b + 4);
    } else {
      unitSize = static_cast<uint32_t>(b[0] | b[1] << 8);
      unitCount = static_cast<uint32_t>(b[2] | b[3] << 8);
    }
    UnitSize.store(unitSize);
    UnitCount.store(unitCount);
    const uint64_t memory = static_cast<uint64_t>(unitSize) * unitCount;
    TransferTotal.store(static_cast<uint32_t>(memory));
    // A zero unit would divide by zero in the rounding; a product beyond 32 bits
    // would wrap into a wrong length.
    if (unitSize == 0)
      return Fail("size reply: UnitSize 0", "the memory sizes: the detector reported a unit size of 0");
    if (memory > UINT32_MAX)
      return Fail("size reply: memory size beyond 32 bits",
                  "the memory sizes: the detector reported a memory beyond 4 GiB");
    return true;
  }

  // The erase (modes 1 and 0) or the size packet (mode 2). The length is
  // checked before either goes out: nothing is erased or announced for a load
  // that could not be carried out.
  bool Announce() {
    const DetectorFileHeader& h = m_file.header;
    if (m_file.mode != kModePlaced) {
      uint32_t total = TransferTotal.load();
      if (m_file.mode == kModeUpperImage) {
        // An offset at or past the end of the memory leaves nothing to send
        // (and would wrap the length).
        total = h.DataOffset < total ? total - h.DataOffset : 0;
        TransferTotal.store(total);
      }
      if (total == 0) return Fail("TransferTotal 0", "the memory sizes: the detector has no room for the file");
      if (!TotalFitsTheData()) return false;
      m_link.Purge();
      SendText("e\r\n");
      return Accepted(kReplyLimitTicks, "erase", "the erase command");
    }
    const uint64_t unit = UnitSize.load();
    const uint64_t length = h.DataLength;
    const uint64_t rounded = length % unit == 0 ? length : length - length % unit + unit;
    TransferTotal.store(static_cast<uint32_t>(std::min<uint64_t>(rounded, UINT32_MAX)));
    if (rounded == 0) return Fail("TransferTotal 0", "the memory sizes: the file has no data to send");
    if (!TotalFitsTheData()) return false;
    uint8_t packet[8];
    WriteLe32(packet, h.DataOffset);
    WriteLe32(packet + 4, static_cast<uint32_t>(rounded));
    m_link.Purge();
    Send(packet, sizeof packet);
    return Accepted(kSizePacketLimitTicks, "size packet", "the size packet");
  }

  // What the detector asked for must hold the file's data and stay within any
  // detector's memory; otherwise no block goes out.
  bool TotalFitsTheData() {
    const uint32_t total = TransferTotal.load();
    if (total > kMaxTransferTotal)
      return Fail("TransferTotal " + std::to_string(total) + " beyond the " + std::to_string(kMaxTransferTotal) +
                      " bytes any detector holds",
                  "the memory sizes: the detector asked for " + std::to_string(total) +
                      " bytes, more than any detector holds");
    if (total < m_file.header.DataLength)
      return Fail("TransferTotal " + std::to_string(total) + " below the " + std::to_string(m_file.header.DataLength) +
                      " bytes of data",
                  "the memory sizes: the detector has room for " + std::to_string(total) + " bytes, less than the " +
                      std::to_string(m_file.header.DataLength) + " bytes of the file's data");
    return true;
  }

  bool Blocks() {
    const uint64_t total = TransferTotal.load();
    const uint32_t dataLength = m_file.header.DataLength;
    uint64_t sent = 0;
    int retries = 0;
    BlockTally tally;  // what went wrong at each attempt of the block in hand
    const std::string ofBlocks = " of " + std::to_string((total + kBlockSize - 1) / kBlockSize);
    uint8_t block[kBlockSize];
    while (true) {
      const std::string where = "block " + std::to_string(m_report.blocks + 1);
      const std::string whereWords = where + ofBlocks;
      m_link.Purge();
      SendText("C\r\n");
      uint32_t n = dataLength > sent ? static_cast<uint32_t>(std::min<uint64_t>(dataLength - sent, kBlockSize)) : 0;
      // The header check guarantees this; the bound keeps every read inside
      // the held file whatever the header says.
      const uint64_t readPos = kDetectorHeaderSize + sent;
      if (readPos + n > m_file.heldSize)
        n = readPos < m_file.heldSize ? static_cast<uint32_t>(m_file.heldSize - readPos) : 0;
      m_link.ForgetReply();
      m_link.Purge();
      std::memset(block, 0xFF, sizeof block);
      if (n) std::memcpy(block, m_file.data + readPos, n);
      Send(block, sizeof block);
      ++m_report.roundTrips;

      std::string problem;
      auto wait = m_link.WaitForChunk(kReplyLimitTicks);
      if (wait == ExchangeLink::Wait::Shutdown) return Shutdown();
      if (wait == ExchangeLink::Wait::Gone) return Fail(where + ": " + kPortGone, whereWords + ": " + kPortWentAway);
      std::string problemWords;
      if (wait == ExchangeLink::Wait::NoReply) {
        problem = "no reply to the block";
        problemWords = "did not answer the block";
      } else if (uint8_t r = m_link.ChunkByte(0); r != kAccepted) {
        problem = r == 'N' ? "block rejected" : "block answered " + Hex(r);
        problemWords = r == 'N' ? "answered 'N'" : "answered " + ReplyWords(r) + " to the block";
      } else {
        uint8_t sum[2];
        BlockChecksum(block, sizeof block, sum);
        m_link.Purge();
        SendText("K\r\n");
        m_link.ForgetReply();
        m_link.Purge();
        Send(sum, sizeof sum);
        wait = m_link.WaitForChunk(kReplyLimitTicks);
        if (wait == ExchangeLink::Wait::Shutdown) return Shutdown();
        if (wait == ExchangeLink::Wait::Gone) return Fail(where + ": " + kPortGone, whereWords + ": " + kPortWentAway);
        const uint8_t r2 = wait == ExchangeLink::Wait::Arrived ? m_link.ChunkByte(0) : 0;
        if (wait == ExchangeLink::Wait::NoReply) {
          problem = "no reply to the checksum";
          problemWords = "did not answer the checksum";
        } else if (r2 == kBlockDone) {
          if (m_file.mode != kModePlaced && m_options.transferWorker && !Pause(m_timing.shortPause)) return false;
          retries = 0;
          tally.Clear();
          sent += kBlockSize;
          ++m_report.blocks;
          ProgressPercent.store(static_cast<int32_t>(sent * 100 / total));
          if (sent >= total) return true;
          continue;
        } else if (r2 == kFileDone) {
          ++m_report.blocks;
          return true;
        } else {
          problem = "checksum answered " + Hex(r2);
          problemWords = "answered " + ReplyWords(r2) + " to the checksum";
        }
      }
      ++retries;
      ++m_report.retries;
      tally.Add(problemWords);
      platform::log::Debug(kModule, where + ": " + problem + " (retry " + std::to_string(retries) + ")");
      if (retries > kMaxRetries)
        return Fail(where + ": " + problem + ", " + std::to_string(kMaxRetries) + " retries spent",
                    whereWords + ": the detector " + tally.Words());
    }
  }

  ExchangeLink& m_link;
  const ExchangeFile& m_file;
  const ExchangeOptions m_options;
  const Timing& m_timing;
  ExchangeReport m_report;
};

}  // namespace

// The low 16 bits of the byte sum, low byte first. 512 bytes of 0xFF add up to 130560, or 0x1FE00,
// which gives 00 FE; the higher bits are dropped.
void BlockChecksum(const uint8_t* block, size_t size, uint8_t out[2]) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += block[i];
  out[0] = static_cast<uint8_t>(sum & 0xFF);
  out[1] = static_cast<uint8_t>((sum >> 8) & 0xFF);
}

bool PrepareExchangeFile(const uint8_t* data, uint32_t heldSize, bool firmware, ExchangeFile& file) {
  const uint8_t wanted = firmware ? kFileTypeFirmware : kFileTypePlaced;
  if (CheckDetectorFile(data, heldSize, wanted) != DetectorFileCheck::Correct) {
    platform::log::Warn(kModule, "file is not correct: " + DescribeDetectorFileCheck(data, heldSize, wanted));
    return false;
  }
  const DetectorFileHeader header = *ReadDetectorFileHeader(data, heldSize);
  file.data = data;
  file.heldSize = heldSize;
  file.header = header;
  file.mode = !firmware ? kModePlaced : header.DataOffset == 0 ? kModeWholeImage : kModeUpperImage;
  return true;
}

ExchangeReport RunFileExchange(ExchangeLink& link, const ExchangeFile& file, const ExchangeOptions& options) {
  ExchangeReport report = Exchange(link, file, options).Run();
  // Reached for each result, failure and shutdown included, so the link learns of the end however
  // the run went.
  link.ExchangeEnded();
  return report;
}
