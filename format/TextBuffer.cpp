#include "format/TextBuffer.h"

#include <cstring>

void SetTextBuffer(char* buffer, size_t size, const char* text) {
  std::memset(buffer, 0, size);
  std::strncpy(buffer, text, size);
}

std::string TextOf(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }
