// The serial port on POSIX terminals (termios, poll). Works on USB CDC-ACM
// devices and on pseudo-terminals alike. The line is made fully raw here: a
// freshly opened tty echoes and maps CR/NL, which would corrupt the exchange.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/SerialPort.h"

namespace platform::serialio {
namespace {

using Clock = std::chrono::steady_clock;
using ms = std::chrono::milliseconds;

struct BaudCode {
  uint32_t rate;
  speed_t code;
};
constexpr BaudCode kBaudCodes[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Rates a POSIX terminal cannot name (14400, 56000, 128000, the PCI values ...)
// fall back to the nearest lower standard one.
speed_t SpeedFor(uint32_t rate) {
  speed_t best = B300;
  for (const auto& b : kBaudCodes)
    if (b.rate <= rate) best = b.code;
  return best;
}

// A write is complete once the output queue is empty. A pseudo-terminal's is
// at once; a USB line's holds the bytes until their transfer completes, which
// tcdrain waits for without napping. tcdrain has no time bound of its own: a
// per-thread timer interrupts it at the deadline (and then every few ms, in
// case the first signal came before the wait began).
const int kDrainAlarm = SIGRTMIN + 5;

void OnDrainAlarm(int) {}

void InstallDrainAlarm() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = OnDrainAlarm;  // no SA_RESTART: the drain returns EINTR
    sigemptyset(&sa.sa_mask);
    sigaction(kDrainAlarm, &sa, nullptr);
  });
}

timespec ToTimespec(std::chrono::nanoseconds d) {
  if (d.count() <= 0) d = std::chrono::nanoseconds(1);
  return timespec{static_cast<time_t>(d.count() / 1000000000), static_cast<long>(d.count() % 1000000000)};
}

bool DrainBefore(int fd, Clock::time_point deadline) {
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
  InstallDrainAlarm();
  sigevent sev{};
  sev.sigev_notify = SIGEV_THREAD_ID;
  sev.sigev_signo = kDrainAlarm;
  sev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &sev, &timer) != 0) return tcdrain(fd) == 0;
  itimerspec when{};
  when.it_value = ToTimespec(deadline - Clock::now());
  when.it_interval = ToTimespec(std::chrono::milliseconds(20));
  timer_settime(timer, 0, &when, nullptr);
  int r;
  do {
    r = tcdrain(fd);
  } while (r != 0 && errno == EINTR && Clock::now() < deadline);
  timer_delete(timer);
  return r == 0;
}

// A pseudo-terminal (Linux: the slave majors 136-143) hands what is written
// straight to its other side: it has no output queue to ask about or wait for.
bool HasOutputQueue(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return true;
  const unsigned kind = major(st.st_rdev);
  return kind < 136 || kind > 143;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<ms>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

class PosixSerialPort : public SerialPort {
 public:
  PosixSerialPort(int fd, int wakeFd, int nudgeFd) : m_fd(fd), m_wake(wakeFd), m_nudge(nudgeFd) {}
  ~PosixSerialPort() override {
    flock(m_fd, LOCK_UN);
    close(m_fd);
    close(m_wake);
    close(m_nudge);
  }

  void Configure(const LineSettings& s) override {
    termios t{};
    if (tcgetattr(m_fd, &t) != 0) return;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (s.baud) {
      cfsetispeed(&t, SpeedFor(*s.baud));
      cfsetospeed(&t, SpeedFor(*s.baud));
    }
    if (s.parity) {
      t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
      if (*s.parity == Parity::Even) t.c_cflag |= PARENB;
      if (*s.parity == Parity::Odd) t.c_cflag |= PARENB | PARODD;
    }
    if (s.dataBits) {
      t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
      t.c_cflag |= *s.dataBits == 7 ? CS7 : CS8;
    }
    if (s.stopBits) {  // 1.5 stop bits does not exist here: two is the nearest
      if (*s.stopBits == StopBits::One) t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
      else t.c_cflag |= CSTOPB;
    }
    if (s.rtsCtsHandshake) t.c_cflag |= CRTSCTS;
    else t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tcsetattr(m_fd, TCSANOW, &t);
  }

  void SetDtr(bool on) override {
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits);
  }

  WaitResult WaitForInput() override { return WaitOnLine(-1, true); }

  void Wake() override {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wake, &one, sizeof one);
  }

  bool CanLend() const override { return true; }

  WaitResult WaitForInputFor(ms timeout) override { return WaitOnLine(static_cast<int>(timeout.count()), false); }

  void Nudge() override {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_nudge, &one, sizeof one);
  }

  void TakeNudge() override {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(m_nudge, &count, sizeof count);
  }

  // FIONREAD where the driver answers it; where it does not (or says 0 while
  // poll reports input), what a non-blocking read finds is held back and
  // counted, so that the reader never wakes for input it cannot see.
  size_t QueuedInput() override {
    int queued = 0;
    if (ioctl(m_fd, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
    std::lock_guard<std::mutex> lock(m_lookaheadLock);
    if (queued == 0 && m_lookahead.empty()) {
      uint8_t buf[4096];
      ssize_t n = read(m_fd, buf, sizeof buf);
      if (n > 0) m_lookahead.assign(buf, buf + n);
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) m_gone = true;
    }
    return m_lookahead.size() + static_cast<size_t>(queued);
  }

  ReadResult Read(void* out, size_t length, const ReadTimeouts& to, ms bound) override {
    ReadResult result;
    auto* dst = static_cast<uint8_t*>(out);
    std::unique_lock<std::mutex> lock(m_lookaheadLock);
    result.purges = m_purges.load(std::memory_order_relaxed);
    if (!m_lookahead.empty()) {
      result.length = std::min(length, m_lookahead.size());
      std::memcpy(dst, m_lookahead.data(), result.length);
      m_lookahead.erase(m_lookahead.begin(), m_lookahead.begin() + static_cast<std::ptrdiff_t>(result.length));
    }
    if (to.interval.count() == 0 && to.perByte.count() == 0 && to.constant.count() == 0) {
      // What is queued now, in one call (the descriptor does not block).
      if (result.length < length) TakeQueued(dst, length, result);
      return result;
    }
    lock.unlock();
    ms total = to.perByte * static_cast<int64_t>(length) + to.constant;
    const auto deadline = Clock::now() + (total < bound ? total : bound);
    while (result.length < length) {
      int wait = RemainingMs(deadline);
      if (result.length > 0 && wait > to.interval.count()) wait = static_cast<int>(to.interval.count());
      pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_nudge, POLLIN, 0}};
      int r = poll(fds, 3, wait);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || fds[1].revents || fds[2].revents) break;  // time-out, closing, or the line is asked for
      if (fds[0].revents & POLLIN) {
        std::lock_guard<std::mutex> lock(m_lookaheadLock);
        // Purged meanwhile: what is queued now came after the purge, and
        // belongs to the next read.
        if (m_purges.load(std::memory_order_relaxed) != result.purges) break;
        if (TakeQueued(dst, length, result)) continue;
        break;
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        result.gone = m_gone = true;
        break;
      }
    }
    return result;
  }

  bool Write(const void* data, size_t length, ms bound) override {
    const auto deadline = Clock::now() + bound;
    const auto* src = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
      ssize_t n = write(m_fd, src + done, length - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        if (errno == EIO || errno == ENXIO || errno == ENODEV) m_gone = true;
        return false;
      }
      pollfd p{m_fd, POLLOUT, 0};
      int wait = RemainingMs(deadline);
      if (wait == 0 || poll(&p, 1, wait) <= 0) return false;
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        m_gone = true;
        return false;
      }
    }
    int queue = m_outputQueue.load(std::memory_order_relaxed);
    if (queue < 0) m_outputQueue.store(queue = HasOutputQueue(m_fd) ? 1 : 0, std::memory_order_relaxed);
    return queue == 0 || DrainBefore(m_fd, deadline);
  }

  bool Gone() const override { return m_gone; }

  // Under the lock that every read of the line takes: a read comes wholly
  // before the purge, or after it.
  void PurgeInput() override {
    std::lock_guard<std::mutex> lock(m_lookaheadLock);
    tcflush(m_fd, TCIFLUSH);
    m_lookahead.clear();
    m_purges.fetch_add(1, std::memory_order_relaxed);
  }

  uint32_t Purges() const override { return m_purges.load(std::memory_order_relaxed); }

 private:
  // One read of what is queued, appended to the result; false when the line
  // gave nothing (then `gone` tells whether the device went away). Called
  // with m_lookaheadLock held.
  bool TakeQueued(uint8_t* dst, size_t length, ReadResult& result) {
    ssize_t n = read(m_fd, dst + result.length, length - result.length);
    if (n > 0) {
      result.length += static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    result.gone = m_gone = true;  // end of file or EIO: the device went away
    return false;
  }

  // The wait for input, at most timeoutMs (-1: no limit). The reader's is cut
  // short by the closing wake and by the nudge (taken here); the borrower's
  // watches the line alone, so that neither makes it spin.
  WaitResult WaitOnLine(int timeoutMs, bool wakeable) {
    {
      std::lock_guard<std::mutex> lock(m_lookaheadLock);
      if (!m_lookahead.empty()) return WaitResult::Input;
    }
    if (m_gone) return WaitResult::Gone;
    for (;;) {
      pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_nudge, POLLIN, 0}};
      int r = poll(fds, wakeable ? 3 : 1, timeoutMs);
      if (r < 0) {
        if (errno == EINTR) continue;
        return WaitResult::Gone;
      }
      if (r == 0) return WaitResult::TimedOut;
      if (wakeable && fds[1].revents) return WaitResult::Woken;  // stays: the port is closing
      if (wakeable && fds[2].revents) {
        TakeNudge();
        return WaitResult::Woken;
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        m_gone = true;
        return WaitResult::Gone;
      }
      if (fds[0].revents & POLLIN) return WaitResult::Input;
    }
  }

  int m_fd;
  int m_wake;   // set for good when the port closes
  int m_nudge;  // set when the line is asked for; taken by whoever the line goes to
  // Bytes read ahead where FIONREAD could not count them; PurgeInput (any
  // thread) clears them like the driver's queue. Every read of the line holds
  // the lock, and so does PurgeInput.
  std::mutex m_lookaheadLock;
  std::vector<uint8_t> m_lookahead;
  std::atomic<uint32_t> m_purges{0};  // changed under m_lookaheadLock
  std::atomic<bool> m_gone{false};
  std::atomic<int> m_outputQueue{-1};  // whether writes wait for a drain; -1 until the first write asks
};

}  // namespace

namespace {

// The open and the lock of the port; -1 with the reason when either fails.
int OpenAndLock(const std::string& device, std::string& error, OpenRefusal& why) {
  why = OpenRefusal::None;
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    error = std::strerror(e);
    // EBUSY: another program opened the tty with TIOCEXCL.
    why = e == EACCES || e == EPERM ? OpenRefusal::Permission : e == EBUSY ? OpenRefusal::InUse : OpenRefusal::Other;
    return -1;
  }
  // Exclusive use, as a Windows COM port opened without sharing: the advisory
  // lock keeps out other port objects (and root, whom TIOCEXCL does not stop).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    error = held ? "the port is in use" : std::strerror(errno);
    why = held ? OpenRefusal::InUse : OpenRefusal::Other;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

OpenRefusal ProbeSerialPortOpen(const std::string& device, std::string& error) {
  OpenRefusal why;
  const int fd = OpenAndLock(device, error, why);
  if (fd >= 0) close(fd);  // no TIOCEXCL: it would outlast this descriptor on a pseudo-terminal
  return why;
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& device, std::string& error, OpenRefusal* refusal) {
  OpenRefusal ignored;
  OpenRefusal& why = refusal ? *refusal : ignored;
  const int fd = OpenAndLock(device, error, why);
  if (fd < 0) return nullptr;
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    error = std::string("not a terminal: ") + std::strerror(errno);
    why = OpenRefusal::Other;
    close(fd);
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int nudge = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0 || nudge < 0) {
    error = std::strerror(errno);
    why = OpenRefusal::Other;
    if (wake >= 0) close(wake);
    if (nudge >= 0) close(nudge);
    close(fd);
    return nullptr;
  }
  return std::make_unique<PosixSerialPort>(fd, wake, nudge);
}

}  // namespace platform::serialio
