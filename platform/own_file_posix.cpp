// Own files on POSIX: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a FIFO in
// the file's place from holding the open, fstat checks what was opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/own_file.h"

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

bool EntryExists(const std::string& path, std::string& error) {
  struct stat entry {};
  if (lstat(path.c_str(), &entry) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace platform
