// The drive root file on POSIX: openat on the root folder with O_NOFOLLOW, fstat
// before anything is truncated (the writing and the close are in DriveFile.cpp);
// the read-back with O_DIRECT through an aligned buffer, or
// posix_fadvise(DONTNEED) where O_DIRECT is refused.
#include "platform/DriveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/DeviceIo.h"

namespace platform {

namespace {

constexpr size_t kReadChunk = 64 * 1024;  // a multiple of the buffer's alignment

std::string OsText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// The root folder, opened so that the file is looked up in it and nowhere else.
int OpenRootFolder(const std::string& root, struct stat* st, std::string* error) {
  const int dir = open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fstat(dir, st) != 0) {
    if (error) *error = OsText("cannot open the drive's root folder", errno);
    if (dir >= 0) close(dir);
    return -1;
  }
  return dir;
}

// True when the open file is a regular file of the folder alone: a hard link
// would let the write reach a file elsewhere, another device would be outside the drive.
bool IsOwnRegularFile(int fd, const struct stat& folder, std::string* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    if (error) *error = OsText("cannot examine it", errno);
    return false;
  }
  const char* refusal = !S_ISREG(st.st_mode)         ? "it is not a regular file"
                        : st.st_nlink != 1           ? "it is linked from elsewhere"
                        : st.st_dev != folder.st_dev ? "it is on another file system than the drive's root"
                                                     : nullptr;
  if (refusal && error) *error = refusal;
  return refusal == nullptr;
}

// O_NONBLOCK keeps a FIFO in its place from holding the open; it is refused next.
int OpenInFolder(int dir, const std::string& name, int flags, std::string* error) {
  if (name.empty() || name.find('/') != std::string::npos) {
    if (error) *error = "not a name in the root folder";
    return -1;
  }
  const int fd = openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int err = errno;
    if (error) *error = err == ELOOP ? "it is a symbolic link" : OsText("cannot open it", err);
    errno = err;  // the caller tells a refused O_DIRECT by it
  }
  return fd;
}

enum class ReadBack { Same, Differs, Failed, DirectRefused };

ReadBack CompareFrom(int fd, bool direct, const uint8_t* data, size_t size, std::string* error) {
  AlignedBuffer buffer(kReadChunk);
  if (!buffer.data) {
    if (error) *error = "out of memory for the read-back";
    return ReadBack::Failed;
  }
  size_t done = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer.data, kReadChunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (direct && errno == EINVAL) return ReadBack::DirectRefused;
      if (error) *error = OsText("cannot read it back", errno);
      return ReadBack::Failed;
    }
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    if (done + got > size || std::memcmp(buffer.data, data + done, got) != 0) {
      if (error)
        *error = "it differs from what was written, within bytes " + std::to_string(done) + " to " +
                 std::to_string(done + got - 1);
      return ReadBack::Differs;
    }
    done += got;
  }
  if (done != size) {
    if (error) *error = "it holds " + std::to_string(done) + " bytes, not " + std::to_string(size);
    return ReadBack::Differs;
  }
  return ReadBack::Same;
}

}  // namespace

bool DriveRootFile::Create(const std::string& root, const std::string& name, std::string* error) {
  Close();
  struct stat folder {};
  const int dir = OpenRootFolder(root, &folder, error);
  if (dir < 0) return false;
  // No O_TRUNC: nothing is emptied before it is known what was opened.
  const int fd = OpenInFolder(dir, name, O_WRONLY | O_CREAT, error);
  close(dir);
  if (fd < 0) return false;
  if (!IsOwnRegularFile(fd, folder, error)) {
    close(fd);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
    if (error) *error = OsText("cannot empty it", errno);
    close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

bool VerifyDriveRootFile(const std::string& root, const std::string& name, const uint8_t* data, size_t size,
                         std::string* error) {
  struct stat folder {};
  const int dir = OpenRootFolder(root, &folder, error);
  if (dir < 0) return false;
  for (bool direct : {true, false}) {
    int fd = OpenInFolder(dir, name, O_RDONLY | (direct ? O_DIRECT : 0), error);
    if (fd < 0 && direct && errno == EINVAL) continue;  // the file system refuses O_DIRECT
    if (fd < 0) break;
    if (!IsOwnRegularFile(fd, folder, error)) {
      close(fd);
      break;
    }
    // Without O_DIRECT: drop the file's pages (clean after the sync) so the read goes to the device.
    if (!direct) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const ReadBack result = CompareFrom(fd, direct, data, size, error);
    close(fd);
    if (result == ReadBack::DirectRefused) continue;
    close(dir);
    return result == ReadBack::Same;
  }
  close(dir);
  return false;
}

}  // namespace platform
