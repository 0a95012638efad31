// SHA-256 (FIPS 180-4) in plain C++, for the digests a service bench reports
// of the files it loaded: the Windows build links no crypto library, so the
// hash is ours. Streaming: Update() any number of times, then HexDigest().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  Sha256();
  void Update(const uint8_t* data, size_t size);
  // The digest of what was given so far; the hasher is left as it was, so
  // more Update calls go on with the same message.
  std::array<uint8_t, 32> Digest() const;
  std::string HexDigest() const;  // 64 lower-case hex digits

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> m_state;
  std::array<uint8_t, 64> m_buffer{};
  size_t m_buffered = 0;
  uint64_t m_length = 0;  // bytes hashed so far
};

std::string Sha256Hex(const uint8_t* data, size_t size);
