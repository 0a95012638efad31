// The loading exchange as the detector plays it. Every message is taken whole
// before it is answered; anything unexpected in the middle of a load abandons
// the load and is looked at afresh, as the start of something new.
#include "LoadingExchange.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// A state machine that takes the updater's bytes and appends the detector's answers. Consume
// returns how many bytes it used, with 0 meaning that nothing was taken yet. A start command leads
// through GoAhead to SizePacket for "s" or to Erase for "d" and "u"; after that each block passes
// through Announce, Block, ChecksumAnnounce and Checksum. Finish closes a load, files its record
// and returns to Idle. Configured faults cut in through Misbehave just before an answer would be
// sent.
constexpr size_t kBlock = 256;

// Compares only as many bytes as have arrived. "C\r" matches "C\r\n" with partial set, so the
// caller waits; "CX" fails at once.
bool Starts(const uint8_t* data, size_t size, const char* text, bool& partial) {
  const size_t n = std::strlen(text);
  const size_t m = size < n ? size : n;
  if (std::memcmp(data, text, m) != 0) return false;
  partial = m < n;
  return true;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Lowest byte first, with higher bytes dropped: 0x1234 in two bytes goes out as 34 12.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

const std::pair<const char*, LoadStep> kStepNames[] = {
    {"start", LoadStep::Start},    {"size-reply", LoadStep::SizeReply},
    {"erase", LoadStep::Erase},    {"size-packet", LoadStep::SizePacket},
    {"block", LoadStep::Block},    {"checksum", LoadStep::Checksum},
    {"between", LoadStep::Between}};

}  // namespace

std::vector<std::string> LoadStepNames() {
  std::vector<std::string> names;
  for (auto& [name, step] : kStepNames) names.push_back(name);
  return names;
}

// Leaves step untouched when the name is unknown.
bool ParseLoadStep(const std::string& name, LoadStep& step) {
  for (auto& [n, s] : kStepNames)
    if (name == n) {
      step = s;
      return true;
    }
  return false;
}

LoadingExchange::LoadingExchange(LoadingOptions options, DetectorIdentity* identity, SimControl* control)
    : m_options(std::move(options)), m_identity(identity), m_control(control) {}

// A load still open at shutdown is filed as well, so its data is not lost from the output
// directory.
LoadingExchange::~LoadingExchange() {
  if (m_state != State::Idle) Finish(EndsByItself());
}

// A "u" load is not told its length: it ends when something other than the
// next block comes, after at least one block.
bool LoadingExchange::EndsByItself() const {
  return m_current.command == 'u' && m_state == State::Announce && !m_current.data.empty();
}

// The image sizes are masked because the size reply carries only two bytes of each; the updater
// and this side then work with the same product.
uint32_t LoadingExchange::MemorySize() const {
  if (m_current.command == 's') return m_options.unitSize * m_options.unitCount;
  return (m_options.imageUnitSize & 0xFFFF) * (m_options.imageUnitCount & 0xFFFF);
}

// m_loads holds the finished loads, so the current one has number size + 1. A faultLoad of 0
// applies to every load.
bool LoadingExchange::FaultApplies() const {
  return m_options.faultLoad == 0 || m_options.faultLoad == m_loads.size() + 1;
}

// Returns true when the normal answer must be withheld. A silentBlock of 0 matches any block, and
// a negative silentTimes never runs out. With silentTimes 1, the first answer is withheld and a
// repeat of the step in the same load is answered.
bool LoadingExchange::Misbehave(LoadStep step, uint32_t block, std::string& reply) {
  if (!FaultApplies() || step != m_options.silentAt) return false;
  if ((step == LoadStep::Block || step == LoadStep::Checksum) && m_options.silentBlock != 0 &&
      block != m_options.silentBlock)
    return false;
  if (m_options.silentTimes >= 0 && m_silences >= m_options.silentTimes) return false;
  ++m_silences;
  switch (m_options.faultKind) {
    case FaultKind::Silent: break;
    case FaultKind::Vanish:
      if (m_control) m_control->vanish = true;
      break;
    case FaultKind::Garbage:
      // Garbage has the length of a real size reply, so the reader gets a complete answer with
      // senseless values.
      if (step == LoadStep::SizeReply) reply.append(m_current.command == 's' ? 8 : 4, '\xFF');
      else reply.push_back('#');
      break;
  }
  return true;
}

void LoadingExchange::Answer(LoadStep step, uint32_t block, char answer, std::string& reply) {
  if (!Misbehave(step, block, reply)) reply.push_back(answer);
}

void LoadingExchange::Finish(bool complete) {
  m_current.complete = complete;
  // A "u" image is taken to end where the memory ends: with 131072 bytes of memory and 512
  // received, the offset is 130560. MemorySize depends on the current command, so this must come
  // before the record is moved away.
  if (m_current.command == 'u') m_current.offset = MemorySize() - static_cast<uint32_t>(m_current.data.size());
  m_loads.push_back(std::move(m_current));
  // Replaces the moved-from record, since Consume reads its data size even when idle.
  m_current = LoadRecord{};
  m_state = State::Idle;
  const LoadRecord& done = m_loads.back();
  if (complete) KeepSerialNumber(done);
  // A fault between loads: from now on the detector is gone, mute, or answers
  // every start with garbage.
  if (complete && m_options.silentAt == LoadStep::Between &&
      (m_options.faultLoad == 0 || m_options.faultLoad == m_loads.size())) {
    // The load is already in m_loads here, which is why faultLoad is compared above without the +
    // 1 used in FaultApplies.
    m_brokenAfterLoad = true;
    if (m_options.faultKind == FaultKind::Vanish && m_control) m_control->vanish = true;
  }
  if (m_options.outputDir.empty()) return;
  // The number counts incomplete loads too. A first "s" load of 256 bytes at 0x7F0000 becomes
  // "/01-s-offset8323072-total256.bin".
  char name[128];
  std::snprintf(name, sizeof name, "/%02zu-%c-offset%u-total%zu%s.bin", m_loads.size(), done.command, done.offset,
                done.data.size(), complete ? "" : "-incomplete");
  if (FILE* f = std::fopen((m_options.outputDir + name).c_str(), "wb")) {
    if (!done.data.empty()) std::fwrite(done.data.data(), 1, done.data.size(), f);
    std::fclose(f);
  }
}

// The serial number lives in the detector's memory at 0x7F0000 (0x7E0000 on a
// KorvexQuill) as seven characters, "00" and the five it reports from then on.
void LoadingExchange::KeepSerialNumber(const LoadRecord& load) {
  constexpr uint32_t kSerialNumberAt = 0x007F0000, kQuillSerialNumberAt = 0x007E0000;
  if (!m_identity || load.command != 's' || load.data.size() < 7) return;
  if (load.offset != kSerialNumberAt && load.offset != kQuillSerialNumberAt) return;
  std::lock_guard<std::mutex> lock(m_identity->mutex);
  if (m_options.misstoreSerial) m_identity->serial = m_options.misstoredSerial;
  else m_identity->serial.assign(reinterpret_cast<const char*>(load.data.data()) + 2, 5);
}

// Returns 0 both for an incomplete command and for bytes that are no command at all; in neither
// case does the state change.
size_t LoadingExchange::ConsumeIdle(const uint8_t* data, size_t size, std::string& reply) {
  for (const char* command : {"s\r\n", "d\r\n", "u\r\n"}) {
    bool partial = false;
    if (!Starts(data, size, command, partial)) continue;
    if (partial) return 0;
    if (m_brokenAfterLoad) {
      if (m_options.faultKind == FaultKind::Garbage) reply.push_back('#');
      return 3;
    }
    m_current = LoadRecord{};
    m_current.command = command[0];
    // Both counters are per load, so a fault limited to a number of times starts afresh with each
    // command.
    m_silences = 0;
    m_rejections = 0;
    // A fault at the start: the command is swallowed and nothing begins.
    if (Misbehave(LoadStep::Start, 0, reply)) return 3;
    reply.push_back('Y');
    m_state = State::GoAhead;
    return 3;
  }
  return 0;
}

size_t LoadingExchange::Consume(const uint8_t* data, size_t size, std::string& reply) {
  if (size == 0) return 0;
  const uint32_t block = static_cast<uint32_t>(m_current.data.size() / kBlock) + 1;
  auto expect = [&](const char* text, State next) -> size_t {
    bool partial = false;
    if (!Starts(data, size, text, partial)) {
      Finish(EndsByItself());
      return ConsumeIdle(data, size, reply);
    }
    if (partial) return 0;
    m_state = next;
    return std::strlen(text);
  };

  switch (m_state) {
    case State::Idle: return ConsumeIdle(data, size, reply);

    case State::GoAhead: {
      const bool placed = m_current.command == 's';
      size_t n = expect("Y\r\n", placed ? State::SizePacket : State::Erase);
      if (n == 0 || m_state == State::Idle) return n;
      if (Misbehave(LoadStep::SizeReply, 0, reply)) return n;
      std::string sizes;
      if (placed) {
        PutLe(sizes, m_options.unitSize, 4);
        PutLe(sizes, m_options.unitCount, 4);
      } else {
        PutLe(sizes, m_options.imageUnitSize, 2);
        PutLe(sizes, m_options.imageUnitCount, 2);
      }
      if (FaultApplies() && m_options.shortSizeReply) sizes.pop_back();
      reply += sizes;
      return n;
    }

    case State::Erase: {
      size_t n = expect("e\r\n", State::Announce);
      if (n == 0 || m_state == State::Idle) return n;
      m_current.expected = m_current.command == 'd' ? MemorySize() : 0;
      Answer(LoadStep::Erase, 0, 'Y', reply);
      return n;
    }

    case State::SizePacket:
      if (size < 8) return 0;
      m_current.offset = Le32(data);
      m_current.expected = Le32(data + 4);
      m_state = State::Announce;
      Answer(LoadStep::SizePacket, 0, 'Y', reply);
      return 8;

    case State::Announce: return expect("C\r\n", State::Block);

    case State::Block:
      if (size < kBlock) return 0;
      std::memcpy(m_block, data, kBlock);
      if (FaultApplies() && block == m_options.rejectBlock && m_rejections < m_options.rejectTimes) {
        ++m_rejections;
        reply.push_back('N');
        m_state = State::Announce;
        return kBlock;
      }
      if (Misbehave(LoadStep::Block, block, reply)) {
        m_state = State::Announce;
        return kBlock;
      }
      reply.push_back('Y');
      m_state = State::ChecksumAnnounce;
      return kBlock;

    case State::ChecksumAnnounce: return expect("K\r\n", State::Checksum);

    case State::Checksum: {
      if (size < 2) return 0;
      m_state = State::Announce;
      if (Misbehave(LoadStep::Checksum, block, reply)) return 2;
      uint32_t sum = 0;
      for (uint8_t b : m_block) sum += b;
      if (data[0] != (sum & 0xFF) || data[1] != ((sum >> 8) & 0xFF)) {
        ++m_current.checksumErrors;
        reply.push_back('N');
        return 2;
      }
      m_current.data.insert(m_current.data.end(), m_block, m_block + kBlock);
      if (FaultApplies() && block == m_options.endEarlyBlock) {
        reply.push_back('E');
        Finish(true);
      } else {
        reply.push_back('P');
        if (m_current.expected != 0 && m_current.data.size() >= m_current.expected) Finish(true);
      }
      return 2;
    }
  }
  return 0;
}
