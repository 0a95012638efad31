// Waits sleep on the workers' condition, which the received-data handler and
// PollTimer signal; no core is burnt while the detector thinks.
#include "serial/PortExchangeLink.h"

#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "serial/mycomm.h"

void PortExchangeLink::Purge() {
  if (m_dlg.m_pComm) {
    m_dlg.m_pComm->Purge();
  } else {
    RxTotal.store(0, std::memory_order_release);
    RxArrived.store(0, std::memory_order_release);
  }
}

void PortExchangeLink::Write(const uint8_t* data, uint32_t size) {
  // A failed write is not looked at: the missing reply that follows is.
  if (m_dlg.m_pComm) m_dlg.m_pComm->WriteData(data, size);
}

void PortExchangeLink::ForgetReply() {
  RxArrived.store(0, std::memory_order_release);
  RxText[0].store(0, std::memory_order_relaxed);
}

ExchangeLink::Wait PortExchangeLink::WaitForChunk(int limitTicks) {
  PollTicks.store(0);
  auto done = [&] {
    return RxArrived.load(std::memory_order_acquire) == 1 || PollTicks.load() > limitTicks;
  };
  if (!m_dlg.Workers().WaitUntil(done)) return Wait::Shutdown;
  return RxArrived.load(std::memory_order_acquire) == 1 ? Wait::Arrived : Wait::NoReply;
}

ExchangeLink::Wait PortExchangeLink::WaitForBytes(int32_t count, int limitTicks) {
  PollTicks.store(0);
  auto done = [&] {
    return RxTotal.load(std::memory_order_acquire) >= count || PollTicks.load() > limitTicks;
  };
  if (!m_dlg.Workers().WaitUntil(done)) return Wait::Shutdown;
  return RxTotal.load(std::memory_order_acquire) >= count ? Wait::Arrived : Wait::NoReply;
}

uint8_t PortExchangeLink::ChunkByte(size_t index) {
  return index < RxTextSize ? static_cast<uint8_t>(RxText[index].load(std::memory_order_relaxed)) : 0;
}

bool PortExchangeLink::Pause(std::chrono::microseconds duration) {
  return m_dlg.DelayMicroseconds(static_cast<double>(duration.count()));
}
