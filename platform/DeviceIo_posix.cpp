// Device I/O on POSIX: posix_memalign, pwrite, fsync, close.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/DeviceIo.h"

namespace platform {

namespace {

// posix_memalign accepts only a power of two that is a multiple of sizeof(void*), which 4096 is.
constexpr size_t kAlignment = 4096;

std::string OsText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

AlignedBuffer::AlignedBuffer(size_t size) {
  // A failed call may leave the pointer undefined, so it is set to null again for the destructor's
  // free.
  if (posix_memalign(&data, kAlignment, size) != 0) data = nullptr;
}

AlignedBuffer::~AlignedBuffer() { std::free(data); }

bool WriteAllAt(int fd, uint64_t offset, const void* data, size_t size, std::string* error) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    // A short write goes on where it stopped: of 10000 bytes at offset 512, if 4096 are taken, the
    // next call writes 5904 at 4608.
    const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure, since retrying it could loop forever; it sets no errno, hence the
    // fixed text.
    if (n <= 0) {
      if (error) *error = n < 0 ? OsText("cannot write", errno) : "nothing was written";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SyncDescriptor(int fd, std::string* error) {
  if (fsync(fd) == 0) return true;
  if (error) *error = OsText("cannot sync", errno);
  return false;
}

bool CloseDescriptor(int fd, std::string* error) {
  if (close(fd) == 0) return true;
  if (error) *error = OsText("cannot close", errno);
  return false;
}

bool SyncStreamFile(FILE* stream, std::string* error) {
  if (fsync(fileno(stream)) == 0) return true;
  if (error) *error = std::string("cannot sync: ") + std::strerror(errno);
  return false;
}

}  // namespace platform
