// The loading exchange's link over the dialog's open port: writes and purges go
// to the port object, replies come from the reception state that the dialog's
// received-data handler publishes, and the reply clock is PollTicks. While a
// load waits for replies the port's line is lent to the link's thread, which
// reads it and runs the received-data handler itself; it goes back to the
// port's reader when the file's exchange ends.
#pragma once

#include <functional>
#include <memory>

#include "serial/FileExchange.h"

class CMycomm;
class PortSource;
class WorkerHost;

class PortExchangeLink : public ExchangeLink {
 public:
  // Takes the current port as it is now and holds it for the link's life:
  // the port object outlives an unplug that happens meanwhile.
  PortExchangeLink(WorkerHost& host, PortSource& ports);
  ~PortExchangeLink() override;
  void Purge() override;
  void Write(const uint8_t* data, uint32_t size) override;
  void ForgetReply() override;
  Wait WaitForChunk(int limitTicks) override;
  Wait WaitForBytes(int32_t count, int limitTicks) override;
  uint8_t ChunkByte(size_t index) override;
  bool Pause(std::chrono::microseconds duration) override;
  void ExchangeEnded() override;

 private:
  bool PortGone() const;
  // Waits until done() holds: serving the borrowed line while a load runs,
  // else asleep on the workers' condition. False on shutdown.
  bool WaitUntil(const std::function<bool()>& done);
  bool BorrowLine();
  void ReturnLine();

  WorkerHost& m_host;
  std::shared_ptr<CMycomm> m_port;
  bool m_lent = false;
  bool m_lendRefused = false;  // not asked again before the next exchange
  bool m_everLent = false;
};
