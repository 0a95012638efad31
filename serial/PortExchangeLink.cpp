// Waits serve the borrowed line, or sleep on the workers' condition, which the
// received-data handler and PollTimer signal; no core is burnt while the
// detector thinks. A port whose device went away ends a wait at once: no reply
// can come from it.
#include "serial/PortExchangeLink.h"

#include "core/DeviceState.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"
#include "platform/Log.h"
#include "serial/CMycomm.h"
#include "serial/PortSource.h"

namespace {
constexpr const char* kLog = "serial";
// How long the borrower waits on the line before it looks again at the reply
// clock and at shutdown (the workers' own waits look every 5 ms).
constexpr std::chrono::milliseconds kServeSlice{10};
}  // namespace

PortExchangeLink::PortExchangeLink(WorkerHost& host, PortSource& ports) : m_host(host), m_port(ports.PortForWorker()) {}

PortExchangeLink::~PortExchangeLink() { ReturnLine(); }

bool PortExchangeLink::BorrowLine() {
  if (m_lent) return true;
  if (m_lendRefused || !m_port || DownloadState.load(std::memory_order_acquire) != 2) return false;
  m_lent = m_port->LendLine();
  m_lendRefused = !m_lent;
  if (m_lent && !m_everLent) platform::log::Info(kLog, "replies are read by the loading worker");
  if (!m_lent) platform::log::Debug(kLog, "the port's reader keeps the line; replies come through it");
  m_everLent = m_everLent || m_lent;
  return m_lent;
}

void PortExchangeLink::ReturnLine() {
  if (m_lent) m_port->ReturnLine();
  m_lent = false;
}

void PortExchangeLink::ExchangeEnded() {
  ReturnLine();
  m_lendRefused = false;
}

bool PortExchangeLink::WaitUntil(const std::function<bool()>& done) {
  while (!done()) {
    if (m_host.Workers().ShuttingDown()) return false;
    if (!BorrowLine()) return m_host.Workers().WaitUntil(done);
    if (m_port->ServeLine(kServeSlice)) continue;
    // Closed, gone or cut off: the port's reader ends it; wait as without the line.
    ReturnLine();
    m_lendRefused = true;
  }
  return true;
}

bool PortExchangeLink::PortGone() const { return !m_port || m_port->IsGone(); }

void PortExchangeLink::Purge() {
  if (m_port) {
    m_port->Purge();
  } else {
    RxTotal.store(0, std::memory_order_release);
    RxArrived.store(0, std::memory_order_release);
  }
}

void PortExchangeLink::Write(const uint8_t* data, uint32_t size) {
  // A failed write is not looked at: the missing reply that follows is.
  if (m_port) m_port->WriteData(data, size);
}

void PortExchangeLink::ForgetReply() {
  RxArrived.store(0, std::memory_order_release);
  RxText[0].store(0, std::memory_order_relaxed);
}

ExchangeLink::Wait PortExchangeLink::WaitForChunk(int limitTicks) {
  PollTicks.store(0);
  auto arrived = [] { return RxArrived.load(std::memory_order_acquire) == 1; };
  auto done = [&] { return arrived() || PollTicks.load() > limitTicks || PortGone(); };
  if (!WaitUntil(done)) return Wait::Shutdown;
  if (arrived()) return Wait::Arrived;
  return PortGone() ? Wait::Gone : Wait::NoReply;
}

ExchangeLink::Wait PortExchangeLink::WaitForBytes(int32_t count, int limitTicks) {
  PollTicks.store(0);
  auto arrived = [&] { return RxTotal.load(std::memory_order_acquire) >= count; };
  auto done = [&] { return arrived() || PollTicks.load() > limitTicks || PortGone(); };
  if (!WaitUntil(done)) return Wait::Shutdown;
  if (arrived()) return Wait::Arrived;
  return PortGone() ? Wait::Gone : Wait::NoReply;
}

uint8_t PortExchangeLink::ChunkByte(size_t index) {
  return index < RxTextSize ? static_cast<uint8_t>(RxText[index].load(std::memory_order_relaxed)) : 0;
}

bool PortExchangeLink::Pause(std::chrono::microseconds duration) {
  return m_host.DelayMicroseconds(static_cast<double>(duration.count()));
}
