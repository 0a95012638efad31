#include <poll.h>

#include <cerrno>

#include "platform/SocketWait.h"

namespace platform {

SocketReady WaitForSocket(int64_t socket, bool forWrite, int timeoutMs) {
  pollfd p{static_cast<int>(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  int n;
  while ((n = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  return n > 0 ? SocketReady::Ready : n == 0 ? SocketReady::TimedOut : SocketReady::Failed;
}

}  // namespace platform
