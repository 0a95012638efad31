// Own files on POSIX: O_NOFOLLOW refuses a link, O_EXCL refuses anything that
// is already there, O_NONBLOCK keeps a FIFO in the file's place from holding
// the open, fstat checks what was opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/OwnFile.h"

namespace platform {

int OpenOwnRegularFile(const std::string& path, int flags, std::string& error) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    error = "it is not a regular file of this user";
    ::close(fd);
    return -1;
  }
  return fd;
}

int CreateOwnFileExclusively(const std::string& path, bool& alreadyThere, std::string& error) {
  alreadyThere = false;
  // O_EXCL with O_CREAT fails on a link too, without following it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    alreadyThere = errno == EEXIST;
    error = alreadyThere ? "a file of that name is already there" : std::strerror(errno);
    return -1;
  }
  return fd;
}

bool IdentityOf(int fd, FileIdentity& identity, std::string& error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool RemoveOwnFile(const std::string& path, const FileIdentity& identity, std::string& error) {
  struct stat entry {};
  if (lstat(path.c_str(), &entry) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(entry.st_mode) || static_cast<uint64_t>(entry.st_dev) != identity.volume ||
      static_cast<uint64_t>(entry.st_ino) != identity.index) {
    error = "another file stands in its place";
    return false;
  }
  // Nothing that follows the same rules can take the name between the look and
  // the unlink: a creator fails while our file is there.
  if (::unlink(path.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool EntryExists(const std::string& path, std::string& error) {
  struct stat entry {};
  if (lstat(path.c_str(), &entry) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace platform
