/*
 * Cuts up to ten characters out of the reply at a fixed offset, without checking that they form a
 * date.
 */
#include "format/ReleaseDate.h"

namespace {
constexpr size_t kDateOffset = 26;
constexpr size_t kDateLength = 10;
}  // namespace

std::string ExtractReleaseDate(const std::string& reply) {
  std::string date;
  for (size_t i = kDateOffset; i < reply.size() && i < kDateOffset + kDateLength && i < kReleaseReplyLimit; ++i) {
    if (reply[i] == '\0') break;
    date += reply[i];
  }
  return date;
}
