// SHA-256 from the system's crypto library (libcrypto on Linux, CNG's bcrypt
// on Windows), for the digests a service bench reports of the files it
// loaded. Streaming: Update() any number of times, then HexDigest().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const uint8_t* data, size_t size);
  // The digest of what was given so far; the hasher is left as it was, so
  // more Update calls go on with the same message.
  std::array<uint8_t, 32> Digest() const;
  std::string HexDigest() const;  // 64 lower-case hex digits

 private:
  struct State;  // the library's hash object, one per system
  std::unique_ptr<State> m_state;
};

std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace platform
