// The fixed-size text buffers of the detector's fields: filled from a text,
// read back whether or not they hold a terminator.
#pragma once

#include <cstddef>
#include <string>

// Sets a fixed-size text buffer from a text: copies what fits, zero-fills the rest.
void SetTextBuffer(char* buffer, size_t size, const char* text);
// Reads a text buffer that may lack its terminator.
std::string TextOf(const char* buffer, size_t size);
