// The drive root file on Windows: the file is opened on a link itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and examined before anything is emptied: a
// symbolic link or junction, a folder, a file with other hard links, or one on
// another volume than the root folder is refused and left as it is. Writes go
// through with FILE_FLAG_WRITE_THROUGH (the writing and the close are in
// DriveFile.cpp, on DeviceIo_win32.cpp). The read-back uses FILE_FLAG_NO_BUFFERING, which
// reads from the device around the system's cache, in sector-aligned chunks
// into a page-aligned buffer.
#include <windows.h>
#include <io.h>

#include <cstring>

#include "platform/DeviceIo.h"
#include "platform/DriveFile.h"
#include "platform/SystemMessage_win32.h"

namespace platform {

namespace {

constexpr DWORD kReadChunk = 64 * 1024;  // a multiple of every sector size

std::string OsText(const char* what, DWORD code) { return std::string(what) + ": " + SystemMessage(code); }

// Both slashes are refused because they would lead into another folder, and the colon because it
// would name a drive or an alternate data stream, as in "a:b".
bool ValidName(const std::string& name, std::string* error) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) {
    if (error) *error = "not a name in the root folder";
    return false;
  }
  return true;
}

// An empty root gives the bare name, which resolves in the current folder, just as RootVolume
// opens "." for it. "E:\" and "E:" both give "E:\name".
std::string PathIn(const std::string& root, const std::string& name) {
  if (root.empty()) return name;
  const char last = root.back();
  return last == '\\' || last == '/' ? root + name : root + "\\" + name;
}

// The volume serial number of the root folder: the file must be on the same volume.
bool RootVolume(const std::string& root, DWORD* serial, std::string* error) {
  // CreateFileA opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Asking for attributes alone
  // and sharing everything keeps this from getting in the way of other users of the drive.
  HANDLE dir = CreateFileA(root.empty() ? "." : root.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = dir != INVALID_HANDLE_VALUE && GetFileInformationByHandle(dir, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // Taken before CloseHandle, which may replace the last error.
  const DWORD code = GetLastError();
  if (dir != INVALID_HANDLE_VALUE) CloseHandle(dir);
  if (!ok) {
    if (error) *error = OsText("cannot open the drive's root folder", code);
    return false;
  }
  *serial = info.dwVolumeSerialNumber;
  return true;
}

bool IsOwnRegularFile(HANDLE file, DWORD rootSerial, std::string* error) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    if (error) *error = OsText("cannot examine it", GetLastError());
    return false;
  }
  const char* refusal = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "it is a symbolic link"
                        : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? "it is not a regular file"
                        : GetFileType(file) != FILE_TYPE_DISK                  ? "it is not a regular file"
                        : info.nNumberOfLinks != 1                             ? "it is linked from elsewhere"
                        : info.dwVolumeSerialNumber != rootSerial ? "it is on another file system than the drive's root"
                                                                  : nullptr;
  if (refusal && error) *error = refusal;
  return refusal == nullptr;
}

HANDLE OpenInFolder(const std::string& root, const std::string& name, bool write, DWORD* rootSerial,
                    std::string* error) {
  if (!ValidName(name, error) || !RootVolume(root, rootSerial, error)) return INVALID_HANDLE_VALUE;
  const std::string path = PathIn(root, name);
  HANDLE h = CreateFileA(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
                         write ? OPEN_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                             (write ? FILE_FLAG_WRITE_THROUGH : FILE_FLAG_NO_BUFFERING),
                         nullptr);
  if (h == INVALID_HANDLE_VALUE && error) *error = OsText("cannot open it", GetLastError());
  return h;
}

}  // namespace

bool DriveRootFile::Create(const std::string& root, const std::string& name, std::string* error) {
  Close();
  DWORD rootSerial = 0;
  HANDLE h = OpenInFolder(root, name, true, &rootSerial, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Emptied only now that it is known to be a file of that folder alone.
  if (!IsOwnRegularFile(h, rootSerial, error)) {
    CloseHandle(h);
    return false;
  }
  // SetEndOfFile cuts the file at the current position, so the pointer is put at 0 first.
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    if (error) *error = OsText("cannot empty it", GetLastError());
    CloseHandle(h);
    return false;
  }
  // From here on the descriptor owns the handle. If no descriptor is obtained, the handle is still
  // ours and needs CloseHandle.
  m_fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (m_fd < 0) {
    if (error) *error = "no file descriptor is left";
    CloseHandle(h);
    return false;
  }
  return true;
}

bool VerifyDriveRootFile(const std::string& root, const std::string& name, const uint8_t* data, size_t size,
                         std::string* error) {
  DWORD rootSerial = 0;
  HANDLE h = OpenInFolder(root, name, false, &rootSerial, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool same = false;
  AlignedBuffer buffer(kReadChunk);
  if (!IsOwnRegularFile(h, rootSerial, error)) {
  } else if (!buffer.data) {
    if (error) *error = "out of memory for the read-back";
  } else {
    size_t done = 0;
    bool failed = false;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(h, buffer.data, kReadChunk, &got, nullptr)) {
        if (error) *error = OsText("cannot read it back", GetLastError());
        failed = true;
        break;
      }
      if (got == 0) break;
      if (done + got > size || std::memcmp(buffer.data, data + done, got) != 0) {
        if (error)
          *error = "it differs from what was written, within bytes " + std::to_string(done) + " to " +
                   std::to_string(done + got - 1);
        failed = true;
        break;
      }
      done += got;
    }
    if (!failed && done != size) {
      if (error) *error = "it holds " + std::to_string(done) + " bytes, not " + std::to_string(size);
    } else if (!failed) {
      same = true;
    }
  }
  CloseHandle(h);
  return same;
}

}  // namespace platform
