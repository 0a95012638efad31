// The loading exchange's link over the dialog's open port: writes and purges go
// to the port object, replies come from the reception state that the dialog's
// received-data handler publishes, and the reply clock is PollTicks.
#pragma once

#include <memory>

#include "serial/FileExchange.h"

class CserialDlg;
class CMycomm;

class PortExchangeLink : public ExchangeLink {
 public:
  // Takes the dialog's port as it is now and holds it for the link's life:
  // the port object outlives an unplug that happens meanwhile.
  explicit PortExchangeLink(CserialDlg& dlg);
  void Purge() override;
  void Write(const uint8_t* data, uint32_t size) override;
  void ForgetReply() override;
  Wait WaitForChunk(int limitTicks) override;
  Wait WaitForBytes(int32_t count, int limitTicks) override;
  uint8_t ChunkByte(size_t index) override;
  bool Pause(std::chrono::microseconds duration) override;

 private:
  bool PortGone() const;

  CserialDlg& m_dlg;
  std::shared_ptr<CMycomm> m_port;
};
