// Own files on Windows: the file is opened on the link itself
// (FILE_FLAG_OPEN_REPARSE_POINT), so a symbolic link or junction in its place
// is seen and refused instead of followed; a new file is made with CREATE_NEW,
// which fails on anything already there, and deleted through a handle whose
// identity was checked, so only that very file goes; its owner must be this user (or the
// owner this user's new files get, the Administrators group when elevated).
// The handle becomes a C runtime descriptor in binary mode: the serial-number
// file holds bytes 0A and 1A, which text mode would change.
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <memory>
#include <vector>

#include "platform/OwnFile.h"
#include "platform/SystemMessage_win32.h"

namespace platform {
namespace {

// The SIDs a file made by this process may be owned by: the user and the
// token's default owner.
std::vector<std::vector<BYTE>> OwnSids() {
  std::vector<std::vector<BYTE>> sids;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
  for (TOKEN_INFORMATION_CLASS cls : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token, cls, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (!size || !GetTokenInformation(token, cls, info.data(), size, &size)) continue;
    PSID sid = cls == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
    if (!IsValidSid(sid)) continue;
    auto* bytes = static_cast<BYTE*>(sid);
    sids.emplace_back(bytes, bytes + GetLengthSid(sid));
  }
  CloseHandle(token);
  return sids;
}

bool OwnedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  bool own = false;
  for (auto& sid : OwnSids())
    if (owner && EqualSid(owner, sid.data())) own = true;
  LocalFree(descriptor);
  return own;
}

// The handle as a C runtime descriptor in binary mode (the handle then belongs
// to it); -1 with the handle closed when none is left.
int DescriptorOf(HANDLE h, int mode, std::string& error) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), mode);
  if (fd < 0) {
    error = "no file descriptor is left";
    CloseHandle(h);
    return -1;
  }
  _setmode(fd, _O_BINARY);
  return fd;
}

}  // namespace

int OpenOwnRegularFile(const std::string& path, int flags, std::string& error) {
  const bool write = (flags & (O_WRONLY | O_RDWR)) != 0;
  const DWORD access = (write ? GENERIC_WRITE : 0) | ((flags & O_WRONLY) ? 0 : GENERIC_READ) | READ_CONTROL;
  const DWORD disposition = (flags & O_CREAT) ? OPEN_ALWAYS : OPEN_EXISTING;
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    error = SystemMessage(GetLastError());
    CloseHandle(h);
    return -1;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = "it is a symbolic link";
    CloseHandle(h);
    return -1;
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ||
      GetFileType(h) != FILE_TYPE_DISK || !OwnedByThisUser(h)) {
    error = "it is not a regular file of this user";
    CloseHandle(h);
    return -1;
  }
  return DescriptorOf(h, write ? (flags & O_RDWR ? _O_RDWR : _O_WRONLY) : _O_RDONLY, error);
}

int CreateOwnFileExclusively(const std::string& path, bool& alreadyThere, std::string& error) {
  alreadyThere = false;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    alreadyThere = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = alreadyThere ? "a file of that name is already there" : SystemMessage(code);
    return -1;
  }
  return DescriptorOf(h, _O_WRONLY, error);
}

namespace {

bool IdentityOfHandle(HANDLE h, FileIdentity& identity, std::string& error) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    error = SystemMessage(GetLastError());
    return false;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

bool IdentityOf(int fd, FileIdentity& identity, std::string& error) {
  const intptr_t h = _get_osfhandle(fd);
  if (h == -1) {
    error = "not an open file";
    return false;
  }
  return IdentityOfHandle(reinterpret_cast<HANDLE>(h), identity, error);
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity, std::string& error) {
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return false;
  }
  const bool ok = IdentityOfHandle(h, identity, error);
  CloseHandle(h);
  return ok;
}

bool RemoveOwnFile(const std::string& path, const FileIdentity& identity, std::string& error) {
  // The handle that is checked is the one that deletes: nothing can slip in between.
  HANDLE h = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return false;
  }
  FileIdentity found;
  bool ok = IdentityOfHandle(h, found, error);
  if (ok && found != identity) {
    error = "another file stands in its place";
    ok = false;
  }
  if (ok) {
    FILE_DISPOSITION_INFO disposition{TRUE};  // DeleteFile
    ok = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    if (!ok) error = SystemMessage(GetLastError());
  }
  CloseHandle(h);
  return ok;
}

bool EntryExists(const std::string& path, std::string& error) {
  // GetFileAttributes looks at a link itself, not at its target.
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  error = SystemMessage(GetLastError());
  return false;
}

}  // namespace platform
