// The identification reply: the input is one received chunk, as OnCommData
// hands it over. The parse is checked against the reply layout worked out
// again here, and the model-name rules against their table, both on the parsed
// name and on the chunk's first 15 bytes taken as a name with no terminator.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "format/IdentifyReply.h"
#include "fuzz/FuzzCheck.h"

namespace {

// The last position at which `word` begins, 0 when it is nowhere.
size_t Last(const std::string& text, const char* word) {
  const size_t p = text.rfind(word);
  return p == std::string::npos ? 0 : p;
}

// Bytes past the end of the chunk read as 0.
char At(const std::string& text, size_t i) { return i < text.size() ? text[i] : 0; }

void ExpectedModelName(const std::string& text, char (&name)[DetectorModelSize]) {
  std::memset(name, 0, DetectorModelSize);
  const size_t p = Last(text, "BOOTL");
  for (size_t i = 0; i < DetectorModelSize; ++i) {
    const char c = At(text, p + 11 + i);
    if (c == 0) break;
    name[i] = c;
  }
}

std::optional<std::string> ExpectedSerial(const std::string& text) {
  const size_t q = Last(text, "Model");
  if (q < 8) return std::nullopt;
  std::string digits;
  for (size_t i = 0; i < 5; ++i) {
    const char c = At(text, q - 8 + i);
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  return digits;
}

// The rule table, first match wins; the result as the 15-byte buffer holds it.
void ExpectedRules(const char (&name)[DetectorModelSize], char (&out)[DetectorModelSize]) {
  const std::string text(name, strnlen(name, DetectorModelSize));
  auto set = [&](const char* model) {
    std::memset(out, 0, DetectorModelSize);
    std::memcpy(out, model, std::strlen(model));
  };
  std::memcpy(out, name, DetectorModelSize);
  if (text.compare(0, 6, "Korvex") != 0) set("KorvexQuill");
  else if (text.compare(0, 11, "KorvexQuill") == 0)
    ;
  else if (text.compare(0, 11, std::string("Korvex Quill", 11)) == 0) set("KorvexQuill");
  else if (text == "KorvexArc")
    ;
  else if (text == "Korvex Arc") set("KorvexArc");
}

void CheckRules(const char (&name)[DetectorModelSize]) {
  char expected[DetectorModelSize];
  ExpectedRules(name, expected);
  char got[DetectorModelSize];
  std::memcpy(got, name, DetectorModelSize);
  ApplyModelNameRules(got);
  FUZZ_CHECK(std::memcmp(got, expected, DetectorModelSize) == 0);
  FUZZ_CHECK(std::memcmp(got, "Korvex", 6) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* chunk = reinterpret_cast<const char*>(data);
  const std::string text(chunk, size);
  const IdentifyReply reply = ParseIdentifyReply(chunk, size);

  bool identified = true;
  const size_t p = Last(text, "BOOTL");
  for (size_t i = 0; i < 10; ++i) identified = identified && At(text, p + i) == "BOOTLOADER"[i];
  FUZZ_CHECK(reply.identified == identified);

  char name[DetectorModelSize] = {};
  if (identified) ExpectedModelName(text, name);
  FUZZ_CHECK(std::memcmp(reply.modelName, name, DetectorModelSize) == 0);
  FUZZ_CHECK(reply.serial == ExpectedSerial(text));

  CheckRules(reply.modelName);
  char raw[DetectorModelSize] = {};
  if (size) std::memcpy(raw, chunk, size < DetectorModelSize ? size : DetectorModelSize);
  CheckRules(raw);
  return 0;
}
