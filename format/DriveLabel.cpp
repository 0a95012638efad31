// The label's model codes, in the order they are tried.
#include "format/DriveLabel.h"

#include <cstring>

namespace {

struct ModelCode {
  const char* code;
  const char* model;
};

constexpr ModelCode kModelCodes[] = {
    {"OLVA", "Olvanta"},    {"OLVB", "OlvantaQT"},  {"K-SR", "KorvexSolRay"},
    {"K-ST", "KorvexSolT"}, {"K-NV", "KorvexSolN"}, {"KARC", "KorvexArc"},
};
constexpr const char* kDefaultModel = "KorvexSol";
constexpr size_t kCodeLength = 4;
constexpr size_t kSerialStart = 6;
constexpr size_t kSerialCopy = 7;

}  // namespace

const char* DriveModelFromLabel(const char* label, size_t size) {
  // The memcmp below reads four bytes whatever the label holds, so a shorter buffer has to leave
  // first.
  if (size < kCodeLength) return kDefaultModel;
  for (const auto& m : kModelCodes)
    if (std::memcmp(label, m.code, kCodeLength) == 0) return m.model;
  return kDefaultModel;
}

void DriveSerialFromLabel(const char* label, size_t size, char* serial, size_t serialSize) {
  std::memset(serial, 0, serialSize);
  bool ended = false;
  // The i + 1 keeps the last byte of serial zero as its terminator: 8 bytes take at most 7
  // characters, from label positions 6 to 12.
  for (size_t i = 0; i < kSerialCopy && i + 1 < serialSize; ++i) {
    const size_t at = kSerialStart + i;
    // After the first zero byte the rest of the label is ignored, even if it is not zero:
    // "KARC--123" gives "123".
    if (ended || at >= size || label[at] == '\0') {
      ended = true;
      continue;
    }
    serial[i] = label[at];
  }
}
