// Sleeping on a 32-bit word until another thread changes it: the system's own
// wait on an address (a futex on Linux, WaitOnAddress on Windows). One system
// call to sleep and one to wake, where a condition variable and its mutex take
// up to three.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Sleeps while word holds expected, for at most timeout; may return early (a
// wake, a signal, or a change before the sleep began).
void WaitOnWord(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout);
// Wakes every thread sleeping on word.
void WakeAllOnWord(std::atomic<uint32_t>& word);

}  // namespace platform
