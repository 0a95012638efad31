// Named files on Windows: the attributes say whether a folder stands at the
// name; the open never waits (a pipe without a free instance fails at once), and
// the handle's type must be a disk file: a pipe, a console or a device (NUL,
// COM1 ...) is refused.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include "platform/NamedFile.h"
#include "platform/SystemMessage_win32.h"

namespace platform {
namespace {

std::string HandleRefusal(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK) return "it is a device or a pipe, not a regular file";
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return "it is a folder, not a file";
  return "";
}

HANDLE OpenChecked(const std::string& path, DWORD access, DWORD disposition, std::string& error) {
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return h;
  }
  if (std::string refusal = HandleRefusal(h); !refusal.empty()) {
    error = refusal;
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

std::string NotARegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return "it is a folder, not a file";
  // A device name (CON, NUL, COM3) or a pipe: opened for its attributes only,
  // which never waits, and refused by the handle's type.
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";  // nothing there, or nothing to learn: the open that follows says why
  std::string refusal = HandleRefusal(h);
  CloseHandle(h);
  return refusal;
}

FILE* OpenAppendRegularFile(const std::string& path, std::string& error) {
  if (std::string refusal = NotARegularFile(path); !refusal.empty()) {
    error = refusal;
    return nullptr;
  }
  HANDLE h = OpenChecked(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, error);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_APPEND);
  if (fd < 0) {
    error = "no file descriptor is left";
    CloseHandle(h);
    return nullptr;
  }
  FILE* file = _fdopen(fd, "a");
  if (!file) {
    error = "cannot open a stream on it";
    _close(fd);
  }
  return file;
}

bool LockWhileOpen(FILE* file, bool& heldElsewhere, std::string& error) {
  heldElsewhere = false;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  // A byte far beyond any end of the file: Windows' locks are mandatory, and a
  // lock on the data would keep our own other handles from reading it.
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFF0u;
  at.OffsetHigh = 0x7FFFFFFFu;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
  heldElsewhere = GetLastError() == ERROR_LOCK_VIOLATION;
  error = heldElsewhere ? "another process holds it" : SystemMessage(GetLastError());
  return false;
}

bool FlushToDisk(FILE* file, std::string& error) {
  if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0) {
    error = "the file could not be flushed to the disk";
    return false;
  }
  return true;
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& contents, std::string& error) {
  HANDLE h = OpenChecked(path, GENERIC_READ, OPEN_EXISTING, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  contents.clear();
  bool ok = true;
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      error = SystemMessage(GetLastError());
      ok = false;
      break;
    }
    if (n == 0) break;
    contents.append(buffer, n);
    if (contents.size() > maxBytes) {
      error = "it is larger than " + std::to_string(maxBytes) + " bytes";
      ok = false;
      break;
    }
  }
  CloseHandle(h);
  return ok;
}

}  // namespace platform
