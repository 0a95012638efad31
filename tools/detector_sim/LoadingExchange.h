// The virtual detector's side of the loading exchange: start commands "s", "d"
// and "u", the go-ahead, the size reply, the erase or the size packet, then
// 256-byte blocks with two-byte checksums. It checks every checksum, keeps what
// each load's blocks carried, and can be told to misbehave at any step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PeerPart.h"

// The steps at which the detector can misbehave. `Between` is right after a
// load has completed, before the next one starts.
enum class LoadStep { None, Start, SizeReply, Erase, SizePacket, Block, Checksum, Between };

// How it misbehaves there: no answer, unplugged (the terminal closes), or an
// answer that means nothing (a size reply of all 0xFF bytes, '#' elsewhere).
enum class FaultKind { Silent, Vanish, Garbage };

struct LoadingOptions {
  uint32_t unitSize = 4096;  // size reply to "s" (32-bit values)
  uint32_t unitCount = 2048;
  uint32_t imageUnitSize = 1024;  // size reply to "d" and "u" (16-bit values)
  uint32_t imageUnitCount = 128;
  // Faults; `faultLoad` picks the load they apply to (1-based, 0: every load).
  uint32_t faultLoad = 0;
  LoadStep silentAt = LoadStep::None;  // the step of the fault, whatever its kind
  FaultKind faultKind = FaultKind::Silent;
  uint32_t silentBlock = 0;     // for Block / Checksum: the 1-based block, 0 any
  int silentTimes = -1;         // how often to stay silent there, -1 always
  uint32_t rejectBlock = 0;     // answer 'N' to this 1-based block...
  int rejectTimes = 0;          // ...this many times
  uint32_t endEarlyBlock = 0;   // answer 'E' to this block's checksum
  bool shortSizeReply = false;  // send one byte less than a size reply needs
  // A faulty memory: a serial-number load stores this number instead of the one
  // it carried ("" stores none), when set.
  bool misstoreSerial = false;
  std::string misstoredSerial;
  std::string outputDir;  // where each finished load is written, if set
};

// What one load delivered.
struct LoadRecord {
  char command = 0;           // 's', 'd' or 'u'
  uint32_t offset = 0;        // where the data went in memory
  uint32_t expected = 0;      // bytes announced (s) or the memory size (d); 0 for u
  std::vector<uint8_t> data;  // every accepted block, in order
  uint32_t checksumErrors = 0;
  bool complete = false;  // ended by its last block or by 'E'
};

std::vector<std::string> LoadStepNames();
bool ParseLoadStep(const std::string& name, LoadStep& step);

class LoadingExchange : public PeerPart {
 public:
  // With an identity, a serial-number load changes the number the detector
  // reports in its identification replies.
  // With a control, a Vanish fault closes the terminal.
  explicit LoadingExchange(LoadingOptions options, DetectorIdentity* identity = nullptr, SimControl* control = nullptr);
  ~LoadingExchange() override;
  size_t Consume(const uint8_t* data, size_t size, std::string& reply) override;
  bool Busy() const override { return m_state != State::Idle; }

  const std::vector<LoadRecord>& Loads() const { return m_loads; }

 private:
  enum class State { Idle, GoAhead, Erase, SizePacket, Announce, Block, ChecksumAnnounce, Checksum };

  size_t ConsumeIdle(const uint8_t* data, size_t size, std::string& reply);
  bool FaultApplies() const;
  // True when the fault applies here: the normal answer is not given; a
  // garbage answer or the vanishing has been arranged instead.
  bool Misbehave(LoadStep step, uint32_t block, std::string& reply);
  void Answer(LoadStep step, uint32_t block, char answer, std::string& reply);
  void Finish(bool complete);
  void KeepSerialNumber(const LoadRecord& load);
  bool EndsByItself() const;
  uint32_t MemorySize() const;

  LoadingOptions m_options;
  DetectorIdentity* m_identity = nullptr;
  SimControl* m_control = nullptr;
  State m_state = State::Idle;
  LoadRecord m_current;
  std::vector<LoadRecord> m_loads;
  uint8_t m_block[256];
  int m_silences = 0;
  int m_rejections = 0;
  bool m_brokenAfterLoad = false;  // a fault between loads has happened
};
