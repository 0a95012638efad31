// Named files on POSIX: stat says what stands at the name; the open itself is
// non-blocking (a FIFO put there in between cannot hold it) and fstat checks
// what was opened.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/NamedFile.h"

namespace platform {
namespace {

std::string KindRefusal(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  return "it is not a regular file";
}

// O_NONBLOCK: opening a FIFO for writing without a reader fails (ENXIO) instead of
// waiting, and a FIFO opened for reading is refused by fstat before any read.
int OpenNonBlocking(const std::string& path, int flags, std::string& error) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno == ENXIO ? "it is a FIFO, not a regular file" : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (std::string refusal = KindRefusal(st.st_mode); !refusal.empty()) {
    error = refusal;
    ::close(fd);
    return -1;
  }
  // A regular file ignores O_NONBLOCK; it is cleared all the same.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string NotARegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return KindRefusal(st.st_mode);
}

FILE* OpenAppendRegularFile(const std::string& path, std::string& error) {
  if (std::string refusal = NotARegularFile(path); !refusal.empty()) {
    error = refusal;
    return nullptr;
  }
  const int fd = OpenNonBlocking(path, O_WRONLY | O_APPEND | O_CREAT, error);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "a");
  if (!file) {
    error = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

bool LockWhileOpen(FILE* file, bool& heldElsewhere, std::string& error) {
  heldElsewhere = false;
  if (::flock(fileno(file), LOCK_EX | LOCK_NB) == 0) return true;
  heldElsewhere = errno == EWOULDBLOCK;
  error = heldElsewhere ? "another process holds it" : std::strerror(errno);
  return false;
}

bool FlushToDisk(FILE* file, std::string& error) {
  if (std::fflush(file) != 0 || ::fsync(fileno(file)) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& contents, std::string& error) {
  const int fd = OpenNonBlocking(path, O_RDONLY, error);
  if (fd < 0) return false;
  contents.clear();
  bool ok = true;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    contents.append(buffer, static_cast<size_t>(n));
    if (contents.size() > maxBytes) {
      error = "it is larger than " + std::to_string(maxBytes) + " bytes";
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace platform
