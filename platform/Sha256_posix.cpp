// SHA-256 through libcrypto's EVP interface (OpenSSL, which libcurl links too).
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform {

namespace {

// Fails only when memory or the library's provider is missing: nothing a
// caller could go on from.
void Check(int ok, const char* step) {
  if (ok != 1) throw std::runtime_error(std::string("SHA-256: ") + step + " failed in libcrypto");
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  Check(m_state->ctx != nullptr, "EVP_MD_CTX_new");
  Check(EVP_DigestInit_ex(m_state->ctx, EVP_sha256(), nullptr), "EVP_DigestInit_ex");
}

Sha256::~Sha256() = default;

void Sha256::Update(const uint8_t* data, size_t size) {
  if (size > 0) Check(EVP_DigestUpdate(m_state->ctx, data, size), "EVP_DigestUpdate");
}

std::array<uint8_t, 32> Sha256::Digest() const {
  // Finished on a copy, so that this hasher can go on.
  State end;
  Check(end.ctx != nullptr, "EVP_MD_CTX_new");
  Check(EVP_MD_CTX_copy_ex(end.ctx, m_state->ctx), "EVP_MD_CTX_copy_ex");
  std::array<uint8_t, 32> digest{};
  unsigned int size = 0;
  Check(EVP_DigestFinal_ex(end.ctx, digest.data(), &size), "EVP_DigestFinal_ex");
  Check(size == digest.size(), "EVP_DigestFinal_ex");
  return digest;
}

}  // namespace platform
