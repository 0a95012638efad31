// The claim on POSIX: an exclusive BSD lock on the volume's node (the device
// node, or the image file). It is the lock that tools writing a block device
// take by convention, so udev also keeps from probing the disk meanwhile. The
// node is opened without blocking and without becoming a controlling terminal,
// whatever stands there.
#include "platform/VolumeClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool VolumeClaim::Take(const std::string& volume, bool& heldElsewhere, std::string* error) {
  heldElsewhere = false;
  if (Holds(volume)) return true;
  Release();
  const int fd = open(volume.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = "cannot open " + volume + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    heldElsewhere = e == EWOULDBLOCK;
    if (error)
      *error = heldElsewhere ? volume + " is in use by another updater"
                             : "cannot lock " + volume + ": " + std::strerror(e);
    close(fd);
    return false;
  }
  m_os = fd;
  m_held = true;
  m_volume = volume;
  return true;
}

void VolumeClaim::Release() {
  if (m_held) close(static_cast<int>(m_os));  // the lock goes with the descriptor
  m_held = false;
  m_volume.clear();
}

}  // namespace platform
