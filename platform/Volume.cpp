// The raw volume's part that is the same on every system: whole sectors go
// through an aligned bounce buffer, since uncached I/O refuses the caller's
// own; a stream is flushed before its file is put on the device. How the
// volume opens and the bytes move is each system's (Volume_posix.cpp,
// Volume_win32.cpp).
#include "platform/Volume.h"
#include "platform/DeviceIo.h"

#include <cerrno>
#include <cstring>

namespace platform {

RawVolume::~RawVolume() { Close(); }

void RawVolume::Close() {
  if (m_fd >= 0) CloseDescriptor(m_fd, nullptr);
  m_fd = -1;
  m_direct = false;
}

bool RawVolume::ReadSectors(uint32_t first, void* buffer, uint32_t count, std::string* error) {
  return Transfer(false, first, buffer, count, error);
}

bool RawVolume::WriteSectors(uint32_t first, const void* buffer, uint32_t count, std::string* error) {
  return Transfer(true, first, const_cast<void*>(buffer), count, error);
}

std::string RawVolume::SectorsFailure(bool write, const std::string& why) const {
  return std::string(write ? "cannot write sectors of " : "cannot read sectors of ") + m_path + ": " + why;
}

bool RawVolume::Transfer(bool write, uint32_t first, void* buffer, uint32_t count, std::string* error) {
  if (m_fd < 0) {
    if (error) *error = "no volume is open";
    return false;
  }
  const size_t bytes = static_cast<size_t>(count) * kVolumeSectorSize;
  AlignedBuffer bounce(bytes == 0 ? kVolumeSectorSize : bytes);
  if (!bounce.data) {
    if (error) *error = "out of memory for the sector buffer";
    return false;
  }
  if (write) std::memcpy(bounce.data, buffer, bytes);
  if (!MoveSectors(write, first, bounce.data, bytes, error)) return false;
  if (!write) std::memcpy(buffer, bounce.data, bytes);
  return true;
}

bool SyncStreamToDevice(FILE* stream, std::string* error) {
  if (std::fflush(stream) != 0) {
    if (error) *error = std::string("cannot flush: ") + std::strerror(errno);
    return false;
  }
  return SyncStreamFile(stream, error);
}

}  // namespace platform
