// Helpers of the serial transfer tests: detector files made on the spot, and a
// link that connects the updater's exchange straight to the simulator's side
// of it, in the test's thread, on a virtual clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DeviceState.h"
#include "format/DetectorFileHeader.h"
#include "serial/FileExchange.h"
#include "tools/detector_sim/LoadingExchange.h"

namespace transfertest {

// A file with a valid header and `length` data bytes of a pattern of `seed`.
inline std::vector<uint8_t> MakeDetectorFile(uint8_t fileType, uint32_t offset, uint32_t length, uint8_t seed) {
  std::vector<uint8_t> file(kDetectorHeaderSize + length, 0);
  WriteDetectorFileHeader(file.data(), {fileType, offset, length});
  file[kHeaderMarkOffset] = kHeaderMarkBuilt;
  for (uint32_t i = 0; i < length; ++i) file[kDetectorHeaderSize + i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return file;
}

// The data of a file padded with 0xFF to `total` bytes: what the blocks carry.
inline std::vector<uint8_t> Padded(const std::vector<uint8_t>& file, uint32_t total) {
  std::vector<uint8_t> out(file.begin() + kDetectorHeaderSize, file.end());
  if (out.size() > total) out.resize(total);
  out.resize(total, 0xFF);
  return out;
}

// Puts a file into the buffer of its kind, as a finished download leaves it.
inline void HoldFile(UpdateFileKind kind, const std::vector<uint8_t>& file, bool loadable = true) {
  UpdateFileSlot slot = UpdateFileSlotOf(kind);
  std::copy(file.begin(), file.end(), slot.data);
  slot.size->store(static_cast<uint32_t>(file.size()));
  UpdateFileLoadable[kind].store(loadable ? 1 : 0);
}

// The exchange's link wired to the simulator's loading exchange. Replies are
// there as soon as the message that causes them is written; a wait with no
// reply is a time-out at once, recorded with its limit.
class SimulatedLink : public ExchangeLink {
 public:
  explicit SimulatedLink(LoadingOptions options = {}) : peer(std::move(options)) {}

  void Purge() override {
    m_total = 0;
    m_arrived = false;
  }
  void Write(const uint8_t* data, uint32_t size) override {
    writes.emplace_back(reinterpret_cast<const char*>(data), size);
    m_input.append(reinterpret_cast<const char*>(data), size);
    std::string reply;
    while (!m_input.empty()) {
      size_t n = peer.Consume(reinterpret_cast<const uint8_t*>(m_input.data()), m_input.size(), reply);
      if (n == 0) break;
      m_input.erase(0, n);
    }
    if (!reply.empty()) {
      m_chunk = reply;
      m_total += static_cast<int32_t>(reply.size());
      m_arrived = true;
    }
  }
  void ForgetReply() override {
    m_arrived = false;
    if (!m_chunk.empty()) m_chunk[0] = 0;
  }
  Wait WaitForChunk(int limitTicks) override {
    if (m_arrived) return Wait::Arrived;
    timeouts.push_back(limitTicks);
    return Wait::NoReply;
  }
  Wait WaitForBytes(int32_t count, int limitTicks) override {
    if (m_total >= count) return Wait::Arrived;
    timeouts.push_back(limitTicks);
    return Wait::NoReply;
  }
  uint8_t ChunkByte(size_t index) override { return index < m_chunk.size() ? static_cast<uint8_t>(m_chunk[index]) : 0; }
  bool Pause(std::chrono::microseconds duration) override {
    pauses.push_back(duration);
    return true;
  }

  // Every write that carried exactly `text`.
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (auto& w : writes) n += w == text;
    return n;
  }

  LoadingExchange peer;
  std::vector<std::string> writes;
  std::vector<int> timeouts;
  std::vector<std::chrono::microseconds> pauses;

 private:
  std::string m_input;
  std::string m_chunk;
  int32_t m_total = 0;
  bool m_arrived = false;
};

}  // namespace transfertest
