// The detector's answer to the identification query "i\r\n": "BOOTLOADER", one
// separator byte, its model name, and, once it has a serial number, the five
// digits eight bytes before the word "Model". Kept short (under 70 bytes) so the
// updater's reader hands it on in one chunk.
#pragma once

#include "PeerPart.h"
#include "SimOptions.h"
#include "SimParts.h"

class IdentificationPart : public PeerPart {
 public:
  IdentificationPart(const SimOptions& options, DetectorIdentity& identity, SimControl& control);
  size_t Consume(const uint8_t* data, size_t size, std::string& reply) override;
  bool Busy() const override { return false; }

 private:
  std::string BuildReply();

  DetectorIdentity& m_identity;
  SimControl& m_control;
  int m_silentAfter;
  int m_vanishAfter;
  int m_replies = 0;
};
