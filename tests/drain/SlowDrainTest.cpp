// A line whose output drains slowly, as a USB CDC-ACM line does: the driver
// counts a write's bytes as queued until their transfer completes. The port's
// write must wait for the drain itself (no polling with naps), and must give
// up at its bound when the line never drains. The terminal's queue count and
// drain are interposed in this executable for the one descriptor under test;
// every other call goes to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <ctime>
#include <thread>

#include "platform/SerialPort.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_slowFd{-1};
std::atomic<int64_t> g_drainedAtNs{0};  // steady-clock time the output has left; 0: never
std::atomic<int> g_queueQueries{0};
std::atomic<int> g_drainCalls{0};
std::atomic<bool> g_queryAnyFd{false};  // count queue queries on every descriptor

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool Drained() {
  const int64_t at = g_drainedAtNs.load();
  return at != 0 && NowNs() >= at;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const bool slow = fd == g_slowFd.load();
  if (request == TIOCOUTQ && (slow || g_queryAnyFd.load())) ++g_queueQueries;
  if (slow && request == TIOCOUTQ) {
    *static_cast<int*>(arg) = Drained() ? 0 : 259;
    return 0;
  }
  using Real = int (*)(int, unsigned long, void*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}

// The line under test is reported as a USB CDC-ACM device (major 166): a
// pseudo-terminal's writes never wait for a drain.
extern "C" int fstat(int fd, struct stat* st) {
  using Real = int (*)(int, struct stat*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fstat"));
  const int r = real(fd, st);
  if (r == 0 && fd == g_slowFd.load()) st->st_rdev = makedev(166, 0);
  return r;
}

extern "C" int tcdrain(int fd) {
  if (fd != g_slowFd.load()) {
    using Real = int (*)(int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcdrain"));
    return real(fd);
  }
  ++g_drainCalls;
  // Blocks like the driver's wait: until the output has left, or a signal.
  for (;;) {
    const int64_t at = g_drainedAtNs.load();
    int64_t left = at == 0 ? 3600'000'000'000LL : at - NowNs();
    if (left <= 0) return 0;
    timespec t{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    if (nanosleep(&t, nullptr) != 0 && errno == EINTR) return -1;
  }
}

namespace {

class SlowDrain : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string error;
    port = platform::serialio::OpenSerialPort(name, error);
    ASSERT_TRUE(port) << error;
  }
  void TearDown() override {
    g_slowFd = -1;
    port.reset();
    close(slave);
    close(master);
  }
  // The port's descriptor: the newest one open on the pty's slave.
  void MakeTheLineSlow() {
    for (int fd = 1023; fd > 2; --fd) {
      char link[64], target[256];
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      ssize_t n = readlink(link, target, sizeof target - 1);
      if (n > 0 && fd != slave && std::string(target, n) == name) {
        g_slowFd = fd;
        return;
      }
    }
    FAIL() << "the port's descriptor was not found";
  }
  int master = -1, slave = -1;
  char name[256] = {};
  std::unique_ptr<platform::serialio::SerialPort> port;
};

TEST_F(SlowDrain, AWriteWaitsForTheDrainItselfWithoutPolling) {
  MakeTheLineSlow();
  g_queueQueries = 0;
  g_drainCalls = 0;
  const auto drainedAt = Clock::now() + std::chrono::milliseconds(40);
  g_drainedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(drainedAt.time_since_epoch()).count();
  const uint8_t block[259] = {};
  ASSERT_TRUE(port->Write(block, sizeof block, std::chrono::milliseconds(1000)));
  EXPECT_GE(Clock::now(), drainedAt) << "the write returned before its bytes had left";
  // One look at the queue, then one wait: no loop of queue polls and naps.
  EXPECT_LE(g_queueQueries.load(), 2);
  EXPECT_EQ(g_drainCalls.load(), 1);
}

TEST_F(SlowDrain, ALineThatNeverDrainsFailsTheWriteAtItsBound) {
  MakeTheLineSlow();
  g_drainedAtNs = 0;  // never
  const uint8_t block[3] = {'C', '\r', '\n'};
  const auto start = Clock::now();
  EXPECT_FALSE(port->Write(block, sizeof block, std::chrono::milliseconds(200)));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  // Returned at all: the wait was cut at the bound (a hang would never get here).
  EXPECT_FALSE(port->Gone());
}

TEST_F(SlowDrain, APseudoTerminalIsNeverAskedAboutItsQueue) {
  const uint8_t block[3] = {'i', '\r', '\n'};
  g_drainCalls = 0;
  g_queueQueries = 0;
  g_queryAnyFd = true;
  EXPECT_TRUE(port->Write(block, sizeof block, std::chrono::milliseconds(1000)));
  EXPECT_TRUE(port->Write(block, sizeof block, std::chrono::milliseconds(1000)));
  g_queryAnyFd = false;
  EXPECT_EQ(g_drainCalls.load(), 0);
  EXPECT_EQ(g_queueQueries.load(), 0);
  char got[3];
  EXPECT_EQ(read(master, got, sizeof got), 3);
}

}  // namespace
