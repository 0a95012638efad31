// Identification reply parsing and the model-name rules.
#include "format/IdentifyReply.h"

#include <cstring>

namespace {

// The last position at which `word` begins, 0 when there is none.
size_t LastPosition(const char* chunk, size_t length, const char* word) {
  const size_t w = std::strlen(word);
  size_t found = 0;
  // Writing the bound as i + w <= length keeps each comparison inside the chunk; a chunk shorter
  // than the word skips the loop and gives 0.
  for (size_t i = 0; i + w <= length; ++i)
    if (std::memcmp(chunk + i, word, w) == 0) found = i;
  return found;
}

char At(const char* chunk, size_t length, size_t i) { return i < length ? chunk[i] : 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

IdentifyReply ParseIdentifyReply(const char* chunk, size_t length) {
  IdentifyReply r;
  // A 0 here can mean "at the start" or "absent"; the full comparison with "BOOTLOADER" below
  // tells the two apart.
  const size_t p = LastPosition(chunk, length, "BOOTL");
  const size_t q = LastPosition(chunk, length, "Model");

  static constexpr char kBootloader[] = "BOOTLOADER";
  r.identified = true;
  for (size_t i = 0; i < 10; ++i)
    if (At(chunk, length, p + i) != kBootloader[i]) r.identified = false;
  if (r.identified) {
    for (size_t i = 0; i < DetectorModelSize; ++i) {
      // The name starts after the ten letters and one separator byte, whose value is not checked:
      // with p = 4 it starts at 15.
      const char c = At(chunk, length, p + 11 + i);
      if (c == 0) break;
      r.modelName[i] = c;
    }
  }

  // This bound keeps q - 8 from wrapping and also rejects the 0 of a missing "Model". With q = 20
  // the digits are read from 12 to 16.
  if (q >= 8) {
    std::string digits;
    for (size_t i = 0; i < 5; ++i) digits += At(chunk, length, q - 8 + i);
    bool ok = true;
    for (char c : digits) ok = ok && IsDigit(c);
    if (ok) r.serial = digits;
  }
  return r;
}

void ApplyModelNameRules(char (&name)[DetectorModelSize]) {
  const std::string text = TextOf(name, DetectorModelSize);
  if (std::memcmp(name, "Korvex", 6) != 0) {
    SetTextBuffer(name, DetectorModelSize, "KorvexQuill");  // also an empty name
  } else if (std::memcmp(name, "KorvexQuill", 11) == 0) {
    // already the model name
  } else if (std::memcmp(name, "Korvex Quill", 11) == 0) {
    SetTextBuffer(name, DetectorModelSize, "KorvexQuill");
  } else if (text == "Korvex Arc") {
    // The whole text is compared here, so a longer name that merely begins this way stays as
    // reported.
    SetTextBuffer(name, DetectorModelSize, "KorvexArc");
  }
  // "KorvexArc" and every other name stay as reported.
}
