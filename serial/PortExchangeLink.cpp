// Waits sleep on the workers' condition, which the received-data handler and
// PollTimer signal; no core is burnt while the detector thinks. A port whose
// device went away ends a wait at once: no reply can come from it.
#include "serial/PortExchangeLink.h"

#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "serial/mycomm.h"

PortExchangeLink::PortExchangeLink(CserialDlg& dlg) : m_dlg(dlg), m_port(dlg.PortForWorker()) {}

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
  if (!m_dlg.Workers().WaitUntil(done)) return Wait::Shutdown;
  if (arrived()) return Wait::Arrived;
  return PortGone() ? Wait::Gone : Wait::NoReply;
}

ExchangeLink::Wait PortExchangeLink::WaitForBytes(int32_t count, int limitTicks) {
  PollTicks.store(0);
  auto arrived = [&] { return RxTotal.load(std::memory_order_acquire) >= count; };
  auto done = [&] { return arrived() || PollTicks.load() > limitTicks || PortGone(); };
  if (!m_dlg.Workers().WaitUntil(done)) return Wait::Shutdown;
  if (arrived()) return Wait::Arrived;
  return PortGone() ? Wait::Gone : Wait::NoReply;
}

uint8_t PortExchangeLink::ChunkByte(size_t index) {
  return index < RxTextSize ? static_cast<uint8_t>(RxText[index].load(std::memory_order_relaxed)) : 0;
}

bool PortExchangeLink::Pause(std::chrono::microseconds duration) {
  return m_dlg.DelayMicroseconds(static_cast<double>(duration.count()));
}
