// Reading an identification reply chunk: where "BOOTLOADER" and "Model" stand,
// the model name after the separator, the five-digit serial number eight bytes
// before "Model", and the rules that turn a reported name into a model name.
// Pure functions over the received bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "format/TextBuffer.h"  // the name is read with TextOf
#include "format/UpdateFileKind.h"

struct IdentifyReply {
  bool identified = false;                 // "BOOTLOADER" at the last "BOOTL"
  char modelName[DetectorModelSize] = {};  // up to 15 bytes after the separator, 0-filled
  std::optional<std::string> serial;       // five digits before the last "Model" (q >= 8)
};

// Bytes past the end of the chunk read as 0.
IdentifyReply ParseIdentifyReply(const char* chunk, size_t length);

// The model name a reported name stands for; the result fills a 15-byte buffer
// (a name of 15 bytes or more has no terminator inside it).
void ApplyModelNameRules(char (&name)[DetectorModelSize]);
