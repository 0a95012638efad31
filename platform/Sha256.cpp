// What the two systems' SHA-256 share: the digest as text.
#include "platform/Sha256.h"

namespace platform {

std::string Sha256::HexDigest() const {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : Digest()) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xf];
  }
  return hex;
}

std::string Sha256Hex(const uint8_t* data, size_t size) {
  Sha256 h;
  h.Update(data, size);
  return h.HexDigest();
}

}  // namespace platform
