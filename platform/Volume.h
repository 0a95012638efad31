// Raw 512-byte sector access to a volume (a block device or an image file) that
// bypasses the page cache: the detector answers through sector 1 and listens on
// sector 0, so a cached copy of either would be the wrong answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

constexpr uint32_t kVolumeSectorSize = 512;

class RawVolume {
 public:
  RawVolume() = default;
  ~RawVolume();
  RawVolume(const RawVolume&) = delete;
  RawVolume& operator=(const RawVolume&) = delete;

  // Opens for reading and writing, shared with others. False and a message when
  // the volume is missing or refused.
  bool Open(const std::string& path, std::string* error);
  // Sector n covers bytes n*512 to n*512+511. True when all bytes moved.
  bool ReadSectors(uint32_t first, void* buffer, uint32_t count, std::string* error);
  bool WriteSectors(uint32_t first, const void* buffer, uint32_t count, std::string* error);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  // True when the volume is read around the cache with O_DIRECT (false: O_SYNC
  // and dropping the cached pages, for files whose file system refuses O_DIRECT).
  bool Direct() const { return m_direct; }

 private:
  bool Transfer(bool write, uint32_t first, void* buffer, uint32_t count, std::string* error);
  // The system's own move of `bytes` (whole sectors) between the volume and an
  // aligned buffer; false and the message made by SectorsFailure otherwise.
  bool MoveSectors(bool write, uint32_t first, void* aligned, size_t bytes, std::string* error);
  // "cannot read sectors of <path>: <why>" (or write).
  std::string SectorsFailure(bool write, const std::string& why) const;
  bool ReopenBuffered(std::string* error);

  int m_fd = -1;
  bool m_direct = false;
  std::string m_path;
};

// The volume is there now: its device node or image file (POSIX), its raw
// device \\.\X: (Windows), looked at without opening it for I/O.
bool VolumeExists(const std::string& path);

// Puts what was written to an open stream onto the device: flush, then fsync.
bool SyncStreamToDevice(FILE* stream, std::string* error);

}  // namespace platform
