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

bool RawVolume::MoveSectors(bool write, uint32_t first, void* aligned, size_t bytes, std::string* error) {
  const DWORD size = static_cast<DWORD>(bytes);
  HANDLE h = HandleOf(m_fd);
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(first) * kVolumeSectorSize;
  DWORD moved = 0;
  if (!SetFilePointerEx(h, offset, nullptr, FILE_BEGIN) ||
      !(write ? WriteFile(h, aligned, size, &moved, nullptr) : ReadFile(h, aligned, size, &moved, nullptr))) {
    if (error) *error = SectorsFailure(write, SystemMessage(GetLastError()));
    return false;
  }
  if (moved != size) {
    if (error) *error = SectorsFailure(write, "short transfer at sector " + std::to_string(first));
    return false;
  }
  return true;
}

}  // namespace platform
