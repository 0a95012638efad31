// The width of the terminal a stream writes to, asked anew at each call so that
// a resized window is followed; 0 when the stream is not a terminal or the
// width cannot be learnt.
#pragma once

#include <cstdio>

namespace platform {

int TerminalColumns(FILE* stream);
// Its height in lines, the same way.
int TerminalRows(FILE* stream);

}  // namespace platform
