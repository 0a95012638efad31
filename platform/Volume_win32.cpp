// Raw sector I/O on Windows: the volume of a drive letter opened as \\.\X:,
// shared for reading and writing with the file system and others. The
// handle is opened with FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, so
// that sector 1 is read from the device and sector 0 reaches it at once; such
// I/O needs sector-aligned buffers, offsets and sizes, so every transfer goes
// through a page-aligned bounce buffer. Windows lets a program write the boot
// sector (sector 0) of a mounted volume, which is where the load command goes.
// The detector's volume has 512-byte sectors; a 4K-sector device would refuse
// 512-byte transfers. (Wine accepts unaligned raw I/O that Windows refuses.)
//
// RawVolume keeps a C runtime descriptor: the handle is wrapped with
// _open_osfhandle and closing the descriptor closes it.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "platform/SystemMessage_win32.h"
#include "platform/Volume.h"

namespace platform {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

struct PageBuffer {
  explicit PageBuffer(size_t size) : data(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
  ~PageBuffer() {
    if (data) VirtualFree(data, 0, MEM_RELEASE);
  }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  void* data;
};

}  // namespace

bool VolumeExists(const std::string& path) {
  // No access asked: a device is opened for its attributes only, which needs
  // no rights on the volume and touches no sector. A drive letter that has gone
  // does not open.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  // A device that opens but says that nothing stands behind it is not there
  // either (Wine's \\.\K: opens whatever its link points at, and says so here).
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD why = GetLastError();
  return why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND && why != ERROR_BAD_DEV_TYPE;
}

RawVolume::~RawVolume() { Close(); }

bool RawVolume::Open(const std::string& path, std::string* error) {
  Close();
  m_path = path;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = "cannot open " + path + ": " + SystemMessage(GetLastError());
    return false;
  }
  m_fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (m_fd < 0) {
    CloseHandle(h);
    if (error) *error = "cannot open " + path + ": no file descriptor is left";
    return false;
  }
  m_direct = true;
  return true;
}

bool RawVolume::ReopenBuffered(std::string* error) { return Open(m_path, error); }

void RawVolume::Close() {
  if (m_fd >= 0) _close(m_fd);
  m_fd = -1;
  m_direct = false;
}

bool RawVolume::ReadSectors(uint32_t first, void* buffer, uint32_t count, std::string* error) {
  return Transfer(false, first, buffer, count, error);
}

bool RawVolume::WriteSectors(uint32_t first, const void* buffer, uint32_t count, std::string* error) {
  return Transfer(true, first, const_cast<void*>(buffer), count, error);
}

bool RawVolume::Transfer(bool write, uint32_t first, void* buffer, uint32_t count, std::string* error) {
  if (m_fd < 0) {
    if (error) *error = "no volume is open";
    return false;
  }
  const DWORD bytes = count * kVolumeSectorSize;
  PageBuffer bounce(bytes == 0 ? kVolumeSectorSize : bytes);
  if (!bounce.data) {
    if (error) *error = "out of memory for the sector buffer";
    return false;
  }
  if (write) std::memcpy(bounce.data, buffer, bytes);
  HANDLE h = HandleOf(m_fd);
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(first) * kVolumeSectorSize;
  DWORD moved = 0;
  const char* what = write ? "cannot write sectors of " : "cannot read sectors of ";
  if (!SetFilePointerEx(h, offset, nullptr, FILE_BEGIN) ||
      !(write ? WriteFile(h, bounce.data, bytes, &moved, nullptr) : ReadFile(h, bounce.data, bytes, &moved, nullptr))) {
    if (error) *error = what + m_path + ": " + SystemMessage(GetLastError());
    return false;
  }
  if (moved != bytes) {
    if (error) *error = what + m_path + ": short transfer at sector " + std::to_string(first);
    return false;
  }
  if (!write) std::memcpy(buffer, bounce.data, bytes);
  return true;
}

bool SyncStreamToDevice(FILE* stream, std::string* error) {
  if (std::fflush(stream) != 0) {
    if (error) *error = std::string("cannot flush: ") + std::strerror(errno);
    return false;
  }
  if (!FlushFileBuffers(HandleOf(_fileno(stream)))) {
    if (error) *error = "cannot put the file on the drive: " + SystemMessage(GetLastError());
    return false;
  }
  return true;
}

}  // namespace platform
