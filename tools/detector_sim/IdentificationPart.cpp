// Identification: answers every "i\r\n" until told to fall silent or vanish.
#include "IdentificationPart.h"

#include <cstring>
#include <iostream>

namespace {
constexpr char kQuery[] = "i\r\n";
constexpr size_t kQueryLength = 3;
}  // namespace

IdentificationPart::IdentificationPart(const SimOptions& options, DetectorIdentity& identity, SimControl& control)
    : m_identity(identity), m_control(control), m_silentAfter(options.silentAfter), m_vanishAfter(options.vanishAfter) {
  std::lock_guard<std::mutex> lock(m_identity.mutex);
  m_identity.model = options.model;
  m_identity.serial = options.serial;
}

size_t IdentificationPart::Consume(const uint8_t* data, size_t size, std::string& reply) {
  const size_t n = size < kQueryLength ? size : kQueryLength;
  if (std::memcmp(data, kQuery, n) != 0) return 0;
  if (size < kQueryLength) return 0;  // a prefix of the query: wait for the rest

  if (m_silentAfter >= 0 && m_replies >= m_silentAfter) return kQueryLength;  // heard, not answered
  reply += BuildReply();
  ++m_replies;
  std::cerr << "detector-sim: identification reply " << m_replies << "\n";
  if (m_vanishAfter >= 0 && m_replies >= m_vanishAfter) m_control.vanish = true;
  return kQueryLength;
}

std::string IdentificationPart::BuildReply() {
  std::lock_guard<std::mutex> lock(m_identity.mutex);
  std::string r = "BOOTLOADER";
  r += ' ';  // the separator byte
  r += m_identity.model;
  r += '\0';
  r += "\r\n";
  if (!m_identity.serial.empty()) {
    r += m_identity.serial;  // five digits, eight bytes before "Model"
    r += " / ";
    r += "Model";
  }
  r += "\r\n";
  return r;
}
