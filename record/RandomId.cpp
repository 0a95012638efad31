#include "record/RandomId.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace record {

std::string NewRandomId() {
  // Seeded once from the system's entropy and the clock; the generator is
  // shared, so two ids of one process never repeat its seed.
  static std::mutex mutex;
  static std::mt19937_64 bits = [] {
    std::random_device device;
    return std::mt19937_64((static_cast<uint64_t>(device()) << 32) ^ device() ^
                           static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  }();
  std::lock_guard<std::mutex> lock(mutex);
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(bits()),
                static_cast<unsigned long long>(bits()));
  return text;
}

}  // namespace record
