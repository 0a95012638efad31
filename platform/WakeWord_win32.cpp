#include <windows.h>

#include "platform/WakeWord.h"

namespace platform {

void WaitOnWord(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout) {
  if (timeout.count() <= 0) return;
  // Whole milliseconds, rounded up: a wait of 0 would return at once.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &expected, sizeof expected,
                static_cast<DWORD>(ms < INFINITE ? ms : INFINITE - 1));
}

void WakeAllOnWord(std::atomic<uint32_t>& word) { WakeByAddressAll(reinterpret_cast<PVOID>(&word)); }

}  // namespace platform
