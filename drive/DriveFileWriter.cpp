// The block loop of a file written onto the detector's drive.
#include "drive/DriveFileWriter.h"

#include "core/DeviceState.h"
#include "platform/DriveFile.h"

namespace {
constexpr uint32_t kBlockSize = 512;
constexpr int kAttempts = 4;
}  // namespace

int DriveBlockProgress(uint32_t blockIndex, uint32_t length) {
  // The + 1 keeps the divisor above zero and the result below 100 for the file's own blocks: 1000
  // bytes give n = 2, so blocks 0 and 1 show 0 and 50.
  const uint64_t n = length / kBlockSize + 1;
  return static_cast<int>(static_cast<uint64_t>(blockIndex) * 100 / n);
}

bool WriteDriveFile(const std::string& root, const uint8_t* data, uint32_t length, std::string* error) {
  ProgressPercent = DriveBlockProgress(0, length);
  platform::DriveRootFile file;
  std::string why;
  if (!file.Create(root, kDriveFileName, &why)) {
    if (error) *error = "cannot create it: " + why;
    return false;
  }
  uint32_t offset = 0;
  for (uint32_t block = 0;; ++block) {
    ProgressPercent = DriveBlockProgress(block, length);
    // The last block may be short: 1000 bytes go out as 512 and 488. An empty file gets size 0,
    // which uses up the attempts without calling WriteAt.
    const uint32_t size = length - offset < kBlockSize ? length - offset : kBlockSize;
    bool written = false;
    for (int attempt = 0; attempt < kAttempts && !written; ++attempt) {
      // A retry starts the block again where it belongs, whatever part went out.
      written = size > 0 && file.WriteAt(offset, data + offset, size, &why);
    }
    if (!written) {
      if (error)
        *error = "block " + std::to_string(block) + " failed " + std::to_string(kAttempts) + " attempts" +
                 (size > 0 ? ": " + why : std::string(" (empty block)"));
      return false;
    }
    offset += size;
    // Tested after the write, so 1024 bytes end with block 1 and no empty block follows.
    if (offset >= length) break;
  }
  // Success is reported only once the sync has worked, because blocks accepted earlier may still
  // sit in a cache.
  if (!file.SyncAndClose(&why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

bool VerifyDriveFile(const std::string& root, const uint8_t* data, uint32_t length, std::string* error) {
  std::string why;
  if (platform::VerifyDriveRootFile(root, kDriveFileName, data, length, &why)) return true;
  if (error) *error = "read back from the drive, " + why;
  return false;
}
