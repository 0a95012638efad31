// The loading exchange's link over the dialog's open port: writes and purges go
// to the port object, replies come from the reception state that the dialog's
// received-data handler publishes, and the reply clock is PollTicks.
#pragma once

#include "serial/FileExchange.h"

class CserialDlg;

class PortExchangeLink : public ExchangeLink {
 public:
  explicit PortExchangeLink(CserialDlg& dlg) : m_dlg(dlg) {}
  void Purge() override;
  void Write(const uint8_t* data, uint32_t size) override;
  void ForgetReply() override;
  Wait WaitForChunk(int limitTicks) override;
  Wait WaitForBytes(int32_t count, int limitTicks) override;
  uint8_t ChunkByte(size_t index) override;
  bool Pause(std::chrono::microseconds duration) override;

 private:
  CserialDlg& m_dlg;
};
