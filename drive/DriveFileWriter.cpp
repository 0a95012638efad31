// The block loop of a file written onto the detector's drive.
#include "drive/DriveFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/DeviceState.h"
#include "platform/volume.h"

namespace {
constexpr uint32_t kBlockSize = 512;
constexpr int kAttempts = 4;
}  // namespace

int DriveBlockProgress(uint32_t blockIndex, uint32_t length) {
  const uint64_t n = length / kBlockSize + 1;
  return static_cast<int>(static_cast<uint64_t>(blockIndex) * 100 / n);
}

bool WriteDriveFile(const std::string& path, const uint8_t* data, uint32_t length, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  const int openErrno = errno;
  // Unbuffered: each block goes to the drive as it is written, so a drive that
  // goes away fails the block it went away in.
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  uint32_t offset = 0;
  for (uint32_t block = 0;; ++block) {
    ProgressPercent = DriveBlockProgress(block, length);
    const uint32_t size = length - offset < kBlockSize ? length - offset : kBlockSize;
    bool written = false;
    int lastErrno = 0;
    for (int attempt = 0; attempt < kAttempts && !written; ++attempt) {
      errno = 0;
      // A retry starts the block again where it belongs, whatever part went out.
      written = f && std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(data + offset, size, 1, f) == 1;
      if (!written) lastErrno = errno;
    }
    if (!written) {
      if (error) {
        *error = !f ? std::string("cannot create it: ") + std::strerror(openErrno)
                    : "block " + std::to_string(block) + " failed " + std::to_string(kAttempts) + " attempts" +
                          (lastErrno ? std::string(": ") + std::strerror(lastErrno) : std::string(" (empty block)"));
      }
      if (f) std::fclose(f);
      return false;
    }
    offset += size;
    if (offset >= length) break;
  }
  std::string syncError;
  const bool synced = platform::SyncStreamToDevice(f, &syncError);
  const bool closed = std::fclose(f) == 0;
  if (!synced || !closed) {
    if (error) *error = synced ? std::string("cannot close it: ") + std::strerror(errno) : syncError;
    return false;
  }
  return true;
}
