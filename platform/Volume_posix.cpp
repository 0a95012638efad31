// Raw sector I/O on POSIX: O_DIRECT through an aligned bounce buffer where the
// file system allows it; otherwise O_SYNC writes, and the cached pages of the
// range dropped before every read so that the read goes to the device.
#include "platform/Volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

std::string Describe(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

// A volume is a block device or an image file. O_NONBLOCK keeps anything else
// at the name (a FIFO, a terminal waiting for its carrier) from holding the
// open; it is refused here, and the flag is cleared for the volume's own I/O.
int OpenVolumeNode(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool VolumeExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool RawVolume::Open(const std::string& path, std::string* error) {
  Close();
  m_path = path;
  m_fd = OpenVolumeNode(path, O_RDWR | O_DIRECT);
  if (m_fd >= 0) {
    m_direct = true;
    return true;
  }
  if (errno == ENODEV) {
    if (error) *error = "cannot open " + path + ": it is neither a block device nor an image file";
    return false;
  }
  if (errno != EINVAL) {
    if (error) *error = Describe("cannot open", path, errno);
    return false;
  }
  return ReopenBuffered(error);
}

bool RawVolume::ReopenBuffered(std::string* error) {
  if (m_fd >= 0) close(m_fd);
  m_direct = false;
  m_fd = OpenVolumeNode(m_path, O_RDWR | O_SYNC);
  if (m_fd < 0) {
    if (error) *error = Describe("cannot open", m_path, errno);
    return false;
  }
  return true;
}

bool RawVolume::MoveSectors(bool write, uint32_t first, void* aligned, size_t bytes, std::string* error) {
  const off_t offset = static_cast<off_t>(first) * kVolumeSectorSize;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!write && !m_direct) posix_fadvise(m_fd, offset, static_cast<off_t>(bytes), POSIX_FADV_DONTNEED);
    ssize_t n = write ? pwrite(m_fd, aligned, bytes, offset) : pread(m_fd, aligned, bytes, offset);
    if (n == static_cast<ssize_t>(bytes)) return true;
    if (n < 0 && errno == EINVAL && m_direct) {
      // Some file systems accept O_DIRECT at open and refuse it at the transfer.
      if (!ReopenBuffered(error)) return false;
      continue;
    }
    if (error)
      *error = SectorsFailure(write,
                              n < 0 ? std::strerror(errno) : "short transfer at sector " + std::to_string(first));
    return false;
  }
  return false;
}

}  // namespace platform
