// Device I/O on Windows: VirtualAlloc (page-aligned), WriteFile at an offset,
// FlushFileBuffers, and _close, which closes the handle behind the descriptor.
#include <windows.h>
#include <io.h>

#include <algorithm>

#include "platform/DeviceIo.h"
#include "platform/SystemMessage_win32.h"

namespace platform {

namespace {

// The descriptor keeps owning the handle, so callers here use it but never close it.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

std::string OsText(const char* what, DWORD code) { return std::string(what) + ": " + SystemMessage(code); }

}  // namespace

AlignedBuffer::AlignedBuffer(size_t size)
    : data(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}

AlignedBuffer::~AlignedBuffer() {
  // MEM_RELEASE demands the size 0 and the address VirtualAlloc returned; it gives back the whole
  // reservation.
  if (data) VirtualFree(data, 0, MEM_RELEASE);
}

bool WriteAllAt(int fd, uint64_t offset, const void* data, size_t size, std::string* error) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // On a handle opened for synchronous I/O this structure only carries the position, split into
    // 32-bit halves: 0x100000200 becomes Offset 0x200 and OffsetHigh 1.
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD written = 0;
    // WriteFile's count is 32 bits wide, so a 4 GiB remainder would be cut to 0. The 1 GiB cap
    // prevents that and, as a power of two, keeps later pieces as sector-aligned as the first.
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    if (!WriteFile(HandleOf(fd), bytes + done, piece, &written, &at) || written == 0) {
      if (error)
        *error = written == 0 && GetLastError() == ERROR_SUCCESS ? "nothing was written"
                                                                 : OsText("cannot write", GetLastError());
      return false;
    }
    done += written;
  }
  return true;
}

bool SyncDescriptor(int fd, std::string* error) {
  // FlushFileBuffers needs a handle opened with write access.
  if (FlushFileBuffers(HandleOf(fd))) return true;
  if (error) *error = OsText("cannot put it on the drive", GetLastError());
  return false;
}

bool CloseDescriptor(int fd, std::string* error) {
  if (_close(fd) == 0) return true;
  // _close reports through errno, not GetLastError, so no system message is added.
  if (error) *error = "cannot close it";
  return false;
}

bool SyncStreamFile(FILE* stream, std::string* error) {
  if (FlushFileBuffers(HandleOf(_fileno(stream)))) return true;
  if (error) *error = "cannot put the file on the drive: " + SystemMessage(GetLastError());
  return false;
}

}  // namespace platform
