// A file directly in the root folder of a removable drive: created without ever
// following a link or leaving that folder, written, put onto the device, and read
// back from the device (not from the page cache) to compare it with what was
// meant to be there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class DriveRootFile {
 public:
  DriveRootFile() = default;
  ~DriveRootFile();
  DriveRootFile(const DriveRootFile&) = delete;
  DriveRootFile& operator=(const DriveRootFile&) = delete;

  // Opens `name` in the folder `root` for writing and empties it. A link in its
  // place (symbolic or hard), anything but a regular file, or a file on another
  // file system than the folder is refused and left as it is; it is emptied only
  // once it is known to be a file of that folder alone.
  bool Create(const std::string& root, const std::string& name, std::string* error);
  // Writes all `size` bytes at `offset`; false and the OS's message otherwise.
  bool WriteAt(uint64_t offset, const void* data, size_t size, std::string* error);
  // Puts what was written onto the device (fsync), then closes the file.
  bool SyncAndClose(std::string* error);
  void Close();

 private:
  int m_fd = -1;
};

// Reads `name` in `root` back from the device and compares it with the `size`
// bytes of `data`. True only when the file holds exactly those bytes. The read
// bypasses the page cache with O_DIRECT; on a file system that refuses O_DIRECT
// the file's clean cached pages are dropped first (it must have been synced).
bool VerifyDriveRootFile(const std::string& root, const std::string& name, const uint8_t* data, size_t size,
                         std::string* error);

}  // namespace platform
