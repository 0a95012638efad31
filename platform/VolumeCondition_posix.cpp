#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/VolumeCondition.h"

namespace platform {
namespace {

// Below this a volume takes no more than a few pages: full, for a database.
constexpr unsigned long long kAlmostFull = 64u << 10;

// A volume the kernel turned read-only after an error may still say it is
// writable (ext4's emergency read-only): one byte written and synced beside
// the file tells.
VolumeCondition Probe(const std::string& path) {
  const std::string probe = path + ".probe-" + std::to_string(getpid());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (write(fd, "", 1) != 1 || fsync(fd) != 0) error = errno;
    close(fd);
    unlink(probe.c_str());
  }
  if (error == EROFS) return VolumeCondition::ReadOnly;
  if (error == ENOSPC || error == EDQUOT) return VolumeCondition::Full;
  return error ? VolumeCondition::Unknown : VolumeCondition::Writable;
}

}  // namespace

VolumeCondition ConditionOfVolumeAt(const std::string& path) {
  struct statvfs v {};
  if (statvfs(path.c_str(), &v) != 0) return VolumeCondition::Unknown;
  if (v.f_flag & ST_RDONLY) return VolumeCondition::ReadOnly;
  if (static_cast<unsigned long long>(v.f_bavail) * v.f_frsize < kAlmostFull) return VolumeCondition::Full;
  return Probe(path);
}

}  // namespace platform
