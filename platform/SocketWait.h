// A bounded wait on a network socket that another library owns (the shared
// record's database connection): its answers are waited for with a deadline,
// so that a server that stops answering never holds the program.
#pragma once

#include <cstdint>

namespace platform {

enum class SocketReady { Ready, TimedOut, Failed };

// Waits until `socket` can be read (or written, `forWrite`), at most timeoutMs.
SocketReady WaitForSocket(int64_t socket, bool forWrite, int timeoutMs);

}  // namespace platform
