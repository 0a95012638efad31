// The serial port class and its reader thread.
#include "serial/CMycomm.h"

#include <cstring>

#include "core/DeviceState.h"
#include "core/Timing.h"
#include "platform/Log.h"
#include "platform/WakeWord.h"

namespace {

constexpr const char* kLog = "serial";

struct BaudRow {
  const char* text;
  uint32_t rate;
};
// "28800" and "33600" select 38400, and the PCI rows set these values, not the
// rates their names carry: the port behaves as the original driver settings did.
constexpr BaudRow kBaudTable[] = {
    {"300", 300},        {"600", 600},       {"1200", 1200},      {"2400", 2400},      {"4800", 4800},
    {"9600", 9600},      {"14400", 14400},   {"19200", 19200},    {"28800", 38400},    {"33600", 38400},
    {"38400", 38400},    {"56000", 56000},   {"57600", 57600},    {"115200", 115200},  {"128000", 128000},
    {"256000", 256000},  {"PCI_9600", 1075}, {"PCI_19200", 2212}, {"PCI_38400", 4300}, {"PCI_57600", 6450},
    {"PCI_500K", 56000},
};

// 100 ms between bytes, 2 ms per requested byte plus 100 ms in all: a pass ends
// soon after the detector stops sending.
const platform::serialio::ReadTimeouts kReadTimeouts{};
// No waiting at all: what is queued now (Windows: MAXDWORD interval, no totals).
const platform::serialio::ReadTimeouts kReadQueued{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                                   std::chrono::milliseconds(0)};

}  // namespace

CMycomm::CMycomm(std::string port, std::string baud, std::string parity, std::string dataBits, std::string stopBits,
                 const Timing& timing)
    : m_strPort(std::move(port)),
      m_strBaud(std::move(baud)),
      m_strParity(std::move(parity)),
      m_strDataBits(std::move(dataBits)),
      m_strStopBits(std::move(stopBits)),
      m_readerExited(std::make_shared<std::atomic<bool>>(true)),
      m_notifyCut(std::make_shared<std::atomic<bool>>(false)),
      m_RxBuffer(new char[kRxBufferSize]()),
      m_pRxLock(std::make_unique<std::mutex>()),
      m_timing(timing) {}

CMycomm::~CMycomm() {
  if (m_bOpen) Close();
  if (m_reader.joinable()) {
    // Deleted while handling its own closing notification: the reader touches
    // the object no more and only returns, so it is let go.
    if (ReaderExited()) m_reader.join();
    else m_reader.detach();
  }
}

std::optional<uint32_t> CMycomm::BaudRateOf(const std::string& text) {
  for (const auto& row : kBaudTable)
    if (text == row.text) return row.rate;
  return std::nullopt;
}

platform::serialio::LineSettings CMycomm::LineSettingsOf() const {
  platform::serialio::LineSettings s;
  s.baud = BaudRateOf(m_strBaud);
  if (m_strParity == "None") s.parity = platform::serialio::Parity::None;
  else if (m_strParity == "Even") s.parity = platform::serialio::Parity::Even;
  else if (m_strParity == "Odd") s.parity = platform::serialio::Parity::Odd;
  if (m_strDataBits == "7 Bit") s.dataBits = 7;
  else if (m_strDataBits == "8 Bit") s.dataBits = 8;
  if (m_strStopBits == "1 Bit") s.stopBits = platform::serialio::StopBits::One;
  else if (m_strStopBits == "1.5 Bit") s.stopBits = platform::serialio::StopBits::OneHalf;
  else if (m_strStopBits == "2 Bit") s.stopBits = platform::serialio::StopBits::Two;
  s.rtsCtsHandshake = m_bNoFlowControl != 1;
  return s;
}

int CMycomm::Open(const CommNotify& notify) {
  m_hNotifyWnd = notify;
  std::string error;
  m_hComm = platform::serialio::OpenSerialPort(m_strPort, error, &m_openRefusal);
  m_openError = error;
  if (!m_hComm) {
    // Polls retry every second: a port that is refused is said once. A port
    // refused to this user or held by another program is the dialog's to
    // explain, in words that say what to do.
    if (m_openRefusal == platform::serialio::OpenRefusal::Other)
      platform::log::WarnOnce(kLog, "cannot open " + m_strPort + ": " + error);
    return 0;
  }
  m_bOpen = 1;
  Configure();
  m_heldPurges = m_hComm->Purges();
  m_passPurges.store(m_heldPurges, std::memory_order_relaxed);
  platform::log::Info(kLog, "opened " + m_strPort);
  m_readerExited->store(false, std::memory_order_release);
  m_reader = std::thread([this, exited = m_readerExited] {
    ReaderLoop();
    exited->store(true, std::memory_order_release);
  });
  m_hComm->SetDtr(true);
  return 1;
}

void CMycomm::Configure() {
  if (!m_bOpen) return;
  m_hComm->PurgeInput();
  m_hComm->Configure(LineSettingsOf());
}

uint32_t CMycomm::PassSize(size_t queued) const {
  if (queued > kChunkSize) return kChunkSize;
  if (queued < 10) return static_cast<uint32_t>(queued);
  return 70;  // small chunks: each notification carries little
}

bool CMycomm::Deliver(const std::function<void(uint32_t, CMycomm*)>& handler, uint32_t wParam) {
  if (m_notifyCut->load(std::memory_order_acquire) || !m_hNotifyWnd.owner) return false;
  // Copies: the closing handler deletes this object, and with it m_hNotifyWnd.
  auto cut = m_notifyCut;
  auto fn = handler;
  CMycomm* self = this;
  return m_hNotifyWnd.owner->CallOnWindowThread([cut, fn, wParam, self] {
    if (!cut->load(std::memory_order_acquire) && fn) fn(wParam, self);
  });
}

// What is queued is read at once, in one call; the pass sizes keep their
// meaning: under 10 bytes go as they are, a pass of 70 is gathered until the
// line falls quiet, and more than 50000 go in passes of 50000.
void CMycomm::ReaderLoop() {
  bool gone = false;
  while (m_bOpen && !gone) {
    if (m_lineOwner.load(std::memory_order_acquire) != kReaderHolds) {
      gone = SleepWhileLent();
      continue;
    }
    if (m_held == 0) {
      platform::serialio::WaitResult w = m_hComm->WaitForInput();
      if (w == platform::serialio::WaitResult::Gone) {
        gone = true;
        break;
      }
      if (!m_bOpen || w != platform::serialio::WaitResult::Input) continue;
      if (!ReadQueued(gone)) continue;
    }
    if (!DeliverPass(gone)) {  // the window is closing
      BumpLine();
      return;
    }
  }
  if (gone) {
    // A vanished device closes the port by itself: nothing is left to close.
    platform::log::Info(kLog, m_strPort + " went away");
    m_bGone.store(true, std::memory_order_release);
    m_bOpen = 0;
  }
  BumpLine();
  m_hComm->PurgeInput();
  // The owner may let go of the object while handling this: nothing of it is touched after.
  Deliver(m_hNotifyWnd.onClosed, 0);
}

bool CMycomm::ReadQueued(bool& gone) {
  platform::serialio::ReadResult r = m_hComm->Read(m_chunk.get(), kChunkSize, kReadQueued, m_timing.portIoBound);
  gone = gone || r.gone;
  m_held = 0;
  HoldRead(r);
  return m_held > 0;
}

bool CMycomm::HoldRead(const platform::serialio::ReadResult& r) {
  const uint32_t length = static_cast<uint32_t>(r.length);
  const bool anew = r.purges != m_heldPurges;
  if (anew) {
    // Read after a purge that came since the held bytes were read: only this read's bytes count.
    char* chunk = m_chunk.get();
    if (m_held && length) std::memmove(chunk, chunk + m_held, length);
    m_held = 0;
    m_heldPurges = r.purges;
  }
  m_held += length;
  if (HeldArePurged()) m_held = 0;
  return anew;
}

bool CMycomm::HeldArePurged() const { return m_hComm->Purges() != m_heldPurges; }

bool CMycomm::DeliverPass(bool& gone) {
  const auto bound = m_timing.portIoBound;
  char* chunk = m_chunk.get();
  if (HeldArePurged()) m_held = 0;
  uint32_t pass = PassSize(m_held);
  while (m_held < pass && !gone) {
    platform::serialio::ReadResult r = m_hComm->Read(chunk + m_held, pass - m_held, kReadTimeouts, bound);
    gone = r.gone;
    const bool anew = HoldRead(r);
    if (m_held == 0) return true;       // all of it was purged: what comes next is waited for afresh
    if (anew) pass = PassSize(m_held);  // a pass of what came after the purge
    if (r.length == 0) break;
  }
  if (m_held == 0) return true;
  const uint32_t gathered = m_held < pass ? m_held : pass;

  int32_t pending;
  {
    std::lock_guard<std::mutex> lock(*m_pRxLock);
    // A purge clears the buffer under this lock after counting itself: bytes
    // read before it never go in after it.
    if (HeldArePurged()) {
      m_held = 0;
      return true;
    }
    m_passPurges.store(m_heldPurges, std::memory_order_relaxed);
    const int32_t room = kRxBufferSize - m_nRxCount;
    const int32_t take = static_cast<int32_t>(gathered) < room ? static_cast<int32_t>(gathered) : room;
    if (take < static_cast<int32_t>(gathered))
      platform::log::Write(room > 0 ? platform::log::Level::Warn : platform::log::Level::Debug, kLog,
                           "receive buffer full: " + std::to_string(gathered - take) + " bytes dropped");
    std::memcpy(m_RxBuffer.get() + m_nRxCount, chunk, static_cast<size_t>(take));
    m_nRxCount += take;
    pending = m_nRxCount;
  }
  platform::log::TraceBytes(kLog, "rx", chunk, gathered);
  m_held -= gathered;
  if (m_held) std::memmove(chunk, chunk + gathered, m_held);

  if (m_notifyCut->load(std::memory_order_acquire)) return false;
  if (m_hNotifyWnd.onDataFromReader && m_hNotifyWnd.onDataFromReader(static_cast<uint32_t>(pending), this)) return true;
  return Deliver(m_hNotifyWnd.onData, static_cast<uint32_t>(pending));
}

void CMycomm::BumpLine() {
  m_lineChanges.fetch_add(1, std::memory_order_acq_rel);
  platform::WakeAllOnWord(m_lineChanges);
}

bool CMycomm::SleepWhileLent() {
  for (;;) {
    const uint32_t seen = m_lineChanges.load(std::memory_order_acquire);
    // Asked again while still asleep from the last lending: lent at once.
    uint32_t owner = kLendWanted;
    if (m_lineOwner.compare_exchange_strong(owner, kLent, std::memory_order_acq_rel)) {
      BumpLine();
      continue;
    }
    if (!m_bOpen || IsGone() || owner == kReaderHolds) break;
    platform::WaitOnWord(m_lineChanges, seen, std::chrono::seconds(1));
  }
  return IsGone();
}

bool CMycomm::LendLine() {
  if (!m_hComm || !m_hComm->CanLend() || !m_bOpen || IsGone() || ReaderExited()) return false;
  uint32_t owner = kReaderHolds;
  if (!m_lineOwner.compare_exchange_strong(owner, kLendWanted, std::memory_order_acq_rel)) return false;
  m_hComm->Nudge();  // a reader waiting on the line
  BumpLine();        // a reader still asleep from the last lending
  // The reader may be handing a pass to the window: it is given the port's
  // own bound to reach its sleep.
  const auto deadline = std::chrono::steady_clock::now() + m_timing.portIoBound;
  for (;;) {
    const uint32_t seen = m_lineChanges.load(std::memory_order_acquire);
    if (m_lineOwner.load(std::memory_order_acquire) == kLent) break;
    const auto now = std::chrono::steady_clock::now();
    if (!m_bOpen || IsGone() || now >= deadline) break;
    platform::WaitOnWord(m_lineChanges, seen, deadline - now);
  }
  owner = kLendWanted;
  if (m_lineOwner.compare_exchange_strong(owner, kReaderHolds, std::memory_order_acq_rel)) {
    BumpLine();
    return false;
  }
  // Lent (the reader may have gone to sleep at the last moment). A nudge the
  // sleeping reader did not take would cut the borrower's reads short.
  m_hComm->TakeNudge();
  return true;
}

void CMycomm::ReturnLine() {
  m_lineOwner.store(kReaderHolds, std::memory_order_release);
  BumpLine();
}

bool CMycomm::ServeLine(std::chrono::milliseconds slice) {
  if (!m_bOpen || IsGone()) return false;
  bool gone = false;
  if (m_held == 0) {
    const platform::serialio::WaitResult w = m_hComm->WaitForInputFor(slice);
    if (w == platform::serialio::WaitResult::Gone) gone = true;
    else if (w != platform::serialio::WaitResult::Input || !ReadQueued(gone)) gone = gone || m_hComm->Gone();
  }
  if (m_held > 0 && !DeliverPass(gone)) return false;
  if (gone) {
    // The reader, asleep, ends the port as if it had seen the device go.
    m_bGone.store(true, std::memory_order_release);
    BumpLine();
    return false;
  }
  return true;
}

int CMycomm::ReadData(char* out, uint32_t len) {
  if (len == 0 || len > kMaxReadRequest) return -1;
  std::lock_guard<std::mutex> lock(*m_pRxLock);
  if (m_nRxCount == 0) {
    out[0] = 0;
    return 0;
  }
  // Only the first m_nRxCount bytes of the buffer are ever read: what lies
  // beyond needs no clearing.
  if (static_cast<uint32_t>(m_nRxCount) <= len) {
    const int32_t n = m_nRxCount;
    std::memcpy(out, m_RxBuffer.get(), static_cast<size_t>(n));
    m_nRxCount = 0;
    return n;
  }
  std::memcpy(out, m_RxBuffer.get(), len);
  std::memmove(m_RxBuffer.get(), m_RxBuffer.get() + len, static_cast<size_t>(m_nRxCount) - len);
  m_nRxCount -= static_cast<int32_t>(len);
  return static_cast<int>(len);
}

int CMycomm::WriteData(const void* data, uint32_t len) {
  if (!m_hComm) return 0;
  platform::log::TraceBytes(kLog, "tx", data, len);
  const bool ok = m_hComm->Write(data, len, m_timing.portIoBound);
  if (!ok && m_hComm->Gone()) {
    m_bGone.store(true, std::memory_order_release);
    BumpLine();  // a reader asleep while the line is lent ends the port
    platform::log::Warn(kLog, "write to " + m_strPort + " failed: the device is gone");
  } else if (!ok) {
    platform::log::Warn(kLog, "write of " + std::to_string(len) + " bytes to " + m_strPort + " did not complete");
  }
  return ok ? 1 : 0;
}

void CMycomm::Close() {
  if (!m_bOpen) return;
  m_bOpen = 0;
  if (m_hComm) {
    m_hComm->Wake();  // the reader's wait returns, it sees m_bOpen 0 and ends
    BumpLine();       // also when it sleeps while the line is lent
    m_hComm->SetDtr(false);
    m_hComm->PurgeInput();
  }
  std::this_thread::sleep_for(m_timing.portSettle);
}

// Everything received so far goes, wherever it is: queued on the line, in a
// read in flight, held by whichever thread holds the line (the port's purge
// count tells it), in the receive buffer, or in a pass being handed on (which
// finishes first, and is cleared here).
void CMycomm::Purge() {
  std::lock_guard<std::mutex> handOn(m_handOnLock);
  if (m_hComm) m_hComm->PurgeInput();
  {
    std::lock_guard<std::mutex> lock(*m_pRxLock);
    m_nRxCount = 0;
  }
  RxTotal.store(0, std::memory_order_release);
  RxArrived.store(0, std::memory_order_release);
}

CMycomm::PassHandOn::PassHandOn(CMycomm& port)
    : m_lock(port.m_handOnLock),
      m_stale(port.m_hComm && port.m_hComm->Purges() != port.m_passPurges.load(std::memory_order_relaxed)) {}

void CMycomm::ReleaseHandles() { m_hComm.reset(); }

void CMycomm::JoinReader() {
  if (m_reader.joinable()) m_reader.join();
}

void CMycomm::AbandonReader() {
  CutNotifications();
  if (m_reader.joinable()) m_reader.detach();
}
