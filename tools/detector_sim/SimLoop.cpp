// The simulator's serving loop.
#include "SimLoop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Bytes that no part takes are dropped one at a time once the line has been
// quiet this long (or too many piled up): noise must not block the next query.
constexpr int kQuietMs = 200;
constexpr size_t kMaxUnclaimed = 4096;
// While nobody holds the other end, the master reports a hang-up: look again later.
constexpr int kHangupRetryMs = 20;

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

// Offers the buffer to the parts until none takes anything more.
void OfferInput(std::string& input, std::vector<std::unique_ptr<PeerPart>>& parts, std::string& reply) {
  bool progress = true;
  while (progress && !input.empty()) {
    progress = false;
    // A part inside an exchange owns all input: block data may look like a query.
    bool busy = false;
    for (auto& part : parts) busy = busy || part->Busy();
    for (auto& part : parts) {
      if (busy && !part->Busy()) continue;
      size_t n = part->Consume(reinterpret_cast<const uint8_t*>(input.data()), input.size(), reply);
      if (n > 0) {
        input.erase(0, n > input.size() ? input.size() : n);
        progress = true;
        break;
      }
      if (busy && !part->Busy()) {  // it let go of the input: offer it to all afresh
        progress = true;
        break;
      }
    }
  }
}

bool AnyBusy(const std::vector<std::unique_ptr<PeerPart>>& parts) {
  for (auto& part : parts)
    if (part->Busy()) return true;
  return false;
}

}  // namespace

SimEnd ServeDetector(int masterFd, int stopFd, const SimOptions& options, std::vector<std::unique_ptr<PeerPart>>& parts,
                     SimControl& control) {
  std::string input;
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{masterFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int timeout = input.empty() ? -1 : kQuietMs;
    int r = poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::cerr << "detector-sim: poll failed\n";
      return SimEnd::Failed;
    }
    if (fds[1].revents) return SimEnd::Stopped;
    if (r == 0) {
      // Quiet line with unclaimed bytes: drop one, unless a part owns the input.
      if (!AnyBusy(parts)) input.erase(0, 1);
    } else if (fds[0].revents & POLLIN) {
      ssize_t n = read(masterFd, buffer, sizeof buffer);
      if (n > 0) {
        input.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
        std::cerr << "detector-sim: read failed\n";
        return SimEnd::Failed;
      } else if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHangupRetryMs));
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kHangupRetryMs));
      continue;
    }

    std::string reply;
    OfferInput(input, parts, reply);
    if (input.size() > kMaxUnclaimed && !AnyBusy(parts)) input.erase(0, input.size() - kMaxUnclaimed);
    if (!reply.empty()) {
      if (options.replyDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.replyDelayMs));
      if (!WriteAll(masterFd, reply)) {
        std::cerr << "detector-sim: write failed\n";
        return SimEnd::Failed;
      }
    }
    if (control.vanish) return SimEnd::Vanished;
  }
}
