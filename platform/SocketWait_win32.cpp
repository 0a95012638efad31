#include <winsock2.h>

#include "platform/SocketWait.h"

namespace platform {

SocketReady WaitForSocket(int64_t socket, bool forWrite, int timeoutMs) {
  WSAPOLLFD p{static_cast<SOCKET>(socket), static_cast<SHORT>(forWrite ? POLLWRNORM : POLLRDNORM), 0};
  const int n = WSAPoll(&p, 1, timeoutMs);
  return n > 0 ? SocketReady::Ready : n == 0 ? SocketReady::TimedOut : SocketReady::Failed;
}

}  // namespace platform
