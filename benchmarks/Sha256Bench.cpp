// korvex-bench-sha256: how fast the report's SHA-256 hashes a file the size
// of the largest update file (64 MiB, given in 64 KiB reads as a file would
// be), in MB/s. A figure to watch, never asserted.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/Sha256.h"

int main() {
  const size_t total = size_t{64} << 20;
  const size_t chunk = size_t{64} << 10;
  std::vector<uint8_t> data(chunk);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    platform::Sha256 h;
    for (size_t done = 0; done < total; done += chunk) h.Update(data.data(), chunk);
    const std::string digest = h.HexDigest();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = total / 1e6 / seconds;
    if (rate > best) best = rate;
    std::printf("sha256: %zu MiB in %.3f s (%.0f MB/s), %s\n", total >> 20, seconds, rate, digest.c_str());
  }
  std::printf("sha256: best %.0f MB/s\n", best);
  return 0;
}
