// The numbers of a reply's headers (status code, Content-Length) read as the C
// library's atoi reads text: leading blanks, an optional sign, digits up to the
// first other character; no digits give 0. Out-of-range values saturate
// instead of being undefined.
#pragma once

#include <cstdint>
#include <string>

int32_t ParseHeaderNumber(const std::string& text);
