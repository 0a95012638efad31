#include "platform/WrittenFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

bool WriteAll(int fd, const std::vector<uint8_t>& bytes, std::string& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "nothing was written";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Up to `limit` bytes: one more than expected is enough to see a longer file.
bool ReadUpTo(int fd, size_t limit, std::vector<uint8_t>& data, std::string& error) {
  data.resize(limit);
  size_t done = 0;
  while (done < limit) {
    ssize_t n = ::read(fd, data.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return true;
}

// Opened again for reading (a writer held open would keep the load worker's
// own read out on Windows) and kept open while the file is ours.
bool HoldOpen(WrittenFile& written, std::string& error) {
  int fd = platform::OpenOwnRegularFile(written.path, O_RDONLY, error);
  if (fd < 0) return false;
  platform::FileIdentity found;
  const bool known = platform::IdentityOf(fd, found, error);
  if (!known || found != written.identity) {
    if (known) error = "another file took its place at once";
    ::close(fd);
    return false;
  }
  written.heldOpen = std::shared_ptr<const int>(new int(fd), [](const int* held) {
    ::close(*held);
    delete held;
  });
  return true;
}

}  // namespace

bool WriteNewOwnFile(const std::string& path, const std::vector<uint8_t>& bytes, WrittenFile& written,
                     bool& alreadyThere, std::string& error) {
  int fd = platform::CreateOwnFileExclusively(path, alreadyThere, error);
  if (fd < 0) return false;
  written = WrittenFile{path, {}, bytes, nullptr};
  bool ok = platform::IdentityOf(fd, written.identity, error) && WriteAll(fd, bytes, error);
  if (::close(fd) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  if (ok) ok = HoldOpen(written, error);
  if (!ok) {
    // Made here and never handed on: ours to take away again.
    std::string ignored;
    platform::RemoveOwnFile(path, written.identity, ignored);
  }
  return ok;
}

std::optional<std::vector<uint8_t>> TakeBackOwnFile(WrittenFile& written, std::string& error) {
  std::string why;
  if (!platform::EntryExists(written.path, why)) {
    error = "it is gone (" + why + ")";
    return std::nullopt;
  }
  int fd = platform::OpenOwnRegularFile(written.path, O_RDONLY, why);
  if (fd < 0) {
    error = "something else stands in its place (" + why + ")";
    return std::nullopt;
  }
  platform::FileIdentity found;
  if (!platform::IdentityOf(fd, found, why) || found != written.identity) {
    ::close(fd);
    error = "another file has taken its place";
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  const bool read = ReadUpTo(fd, written.bytes.size() + 1, data, why);
  // The descriptor just checked keeps the file's identity while the hold goes.
  written.heldOpen.reset();
  std::string removal;
  const bool removed = platform::RemoveOwnFile(written.path, written.identity, removal);
  ::close(fd);
  if (!read) {
    error = "it cannot be read (" + why + ")";
    return std::nullopt;
  }
  if (data != written.bytes) {
    error = "its content changed after it was written";
    return std::nullopt;
  }
  // Our bytes were read from our file; a file that took the name since then is
  // not ours to delete, and what we loaded is still what we wrote.
  if (!removed) error = "it was read, but not deleted (" + removal + ")";
  return data;
}

}  // namespace platform
