// SHA-256 through CNG (bcrypt.dll), the hashing that comes with Windows.
#include "platform/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace platform {

namespace {

// Fails only when memory or the system's provider is missing: nothing a
// caller could go on from.
void Check(NTSTATUS status, const char* step) {
  if (BCRYPT_SUCCESS(status)) return;
  char text[96];
  std::snprintf(text, sizeof text, "SHA-256: %s failed (NTSTATUS 0x%08lx)", step, static_cast<unsigned long>(status));
  throw std::runtime_error(text);
}

// Opening the provider is the slow part: once for the process, shared by
// every hasher (CNG allows that from any thread).
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    Check(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  // The system keeps the hash object's memory (a null buffer asks for that).
  Check(BCryptCreateHash(Provider(), &m_state->hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
}

Sha256::~Sha256() = default;

void Sha256::Update(const uint8_t* data, size_t size) {
  // BCryptHashData takes at most a ULONG (32 bits) at a time.
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 0x40000000));
    Check(BCryptHashData(m_state->hash, const_cast<PUCHAR>(data), piece, 0), "BCryptHashData");
    data += piece;
    size -= piece;
  }
}

std::array<uint8_t, 32> Sha256::Digest() const {
  // Finished on a copy, so that this hasher can go on.
  State end;
  Check(BCryptDuplicateHash(m_state->hash, &end.hash, nullptr, 0, 0), "BCryptDuplicateHash");
  std::array<uint8_t, 32> digest{};
  Check(BCryptFinishHash(end.hash, digest.data(), static_cast<ULONG>(digest.size()), 0), "BCryptFinishHash");
  return digest;
}

}  // namespace platform
