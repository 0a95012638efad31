// CMycomm on a real pseudo-terminal: the reader's passes and notifications, the
// receive buffer's cap, exclusive open, the line settings, the write bound,
// the end of the reader when the port is closed or the device vanishes, and the
// line lent to a worker while a load waits for replies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/console/ConsoleWindow.h"
#include "core/Timing.h"
#include "serial/CMycomm.h"
#include "tests/support/QuietDialogEvents.h"
#include "tools/detector_sim/SimPty.h"

namespace {

using namespace std::chrono_literals;

struct PortRig {
  PortRig() {
    std::string error;
    master = OpenFreshPtyMaster(path, error);
    EXPECT_GE(master, 0) << error;
    notify.owner = &window;
    notify.onData = [this](uint32_t w, CMycomm*) { notes.push_back(w); };
    notify.onClosed = [this](uint32_t, CMycomm*) { closed = true; };
    window.Attach(dummy);
  }
  ~PortRig() {
    window.BeginClosing();
    if (port) {
      port->CutNotifications();
      port->Close();
      port->JoinReader();
      port.reset();
    }
    if (master >= 0) close(master);
  }
  std::unique_ptr<CMycomm> Make(const std::string& baud = "40000000") {
    return std::make_unique<CMycomm>(path, baud, "None", "8 Bit", "1 Bit", timing);
  }
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else window.RunUntil([] { return false; }, 5ms);  // let the reader drain the line
    }
  }
  // Sends `data` from another thread through a blocking descriptor, at once or
  // in uneven pieces with short pauses; `sent` is set when all is written.
  std::thread Stream(const std::string& data, std::atomic<bool>& sent, bool inPieces) {
    return std::thread([this, &data, &sent, inPieces] {
      int fd = dup(master);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      size_t done = 0;
      for (size_t i = 0; done < data.size(); ++i) {
        const size_t piece = inPieces ? std::min(data.size() - done, 1 + i * 37 % 400) : data.size() - done;
        ssize_t n = write(fd, data.data() + done, piece);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        if (inPieces && i % 8 == 0) std::this_thread::sleep_for(200us);
      }
      close(fd);
      sent = true;
    });
  }

  testsupport::QuietDialogEvents dummy;
  const Timing timing = Timing{}.ScaledDown(10);  // the ports' I/O bound and settling time
  ui::ConsoleWindow window;
  int master = -1;
  std::string path;
  CommNotify notify;
  std::vector<uint32_t> notes;
  bool closed = false;
  std::unique_ptr<CMycomm> port;
};

// Runs the window's loop until pred holds; also sees changes made by other
// threads without a window event.
bool PumpUntil(ui::ConsoleWindow& window, const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    window.RunUntil(pred, 5ms);
  }
  return true;
}

std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 % 251);
  return s;
}

TEST(SerialPort, PassSizesAndPendingCounts) {
  PortRig rig;
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  rig.Send("abc");
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return !rig.notes.empty(); }, 10s));
  EXPECT_EQ(rig.notes[0], 3u);  // fewer than 10 queued: the pass takes them all
  rig.Send(Pattern(500));
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return rig.notes.size() >= 2; }, 10s));
  // The window took nothing: the count holds the old bytes and at most 70 new ones.
  EXPECT_GT(rig.notes[1], 3u);
  EXPECT_LE(rig.notes[1], 73u);
}

TEST(SerialPort, ReceiveBufferKeepsExactlyTheFirstHundredThousandBytes) {
  PortRig rig;
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  const std::string data = Pattern(100500);
  std::atomic<bool> sent{false};
  std::thread writer = rig.Stream(data, sent, false);
  ASSERT_TRUE(PumpUntil(
      rig.window,
      [&] { return sent && !rig.notes.empty() && rig.notes.back() == 100000 && rig.port->m_hComm->QueuedInput() == 0; },
      60s));
  writer.join();
  std::vector<char> out(50000);
  ASSERT_EQ(rig.port->ReadData(out.data(), 50000), 50000);
  EXPECT_EQ(std::string(out.data(), 50000), data.substr(0, 50000));
  ASSERT_EQ(rig.port->ReadData(out.data(), 50000), 50000);
  EXPECT_EQ(std::string(out.data(), 50000), data.substr(50000, 50000));
}

TEST(SerialPort, OpenIsExclusive) {
  PortRig rig;
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  auto second = rig.Make();
  EXPECT_EQ(second->Open(rig.notify), 0);
  EXPECT_EQ(second->m_bOpen.load(), 0);
  second->Close();  // not open: nothing to do
}

struct BaudCase {
  const char* text;
  speed_t expected;
};

TEST(SerialPort, LineSettingsOnTheTerminal) {
  const BaudCase cases[] = {{"40000000", B9600}, {"28800", B38400}, {"33600", B38400}, {"115200", B115200}};
  for (const auto& c : cases) {
    PortRig rig;
    int probe = open(rig.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    termios t{};
    tcgetattr(probe, &t);
    cfsetospeed(&t, B9600);
    cfsetispeed(&t, B9600);
    t.c_lflag |= ICANON | ECHO;  // as a freshly opened USB tty comes
    tcsetattr(probe, TCSANOW, &t);
    rig.port = rig.Make(c.text);
    ASSERT_EQ(rig.port->Open(rig.notify), 1);
    tcgetattr(probe, &t);
    EXPECT_EQ(cfgetospeed(&t), c.expected) << c.text;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << c.text;
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    close(probe);
  }
}

TEST(SerialPort, WriteReportsFailureWhenItCannotComplete) {
  PortRig rig;
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  EXPECT_EQ(rig.port->WriteData("i\r\n", 3), 1);
  char got[3];
  ASSERT_EQ(read(rig.master, got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "i\r\n");
  // Nobody reads the other end: the line fills and the write gives up within its bound.
  const std::string big(4 << 20, 'x');
  EXPECT_EQ(rig.port->WriteData(big.data(), static_cast<uint32_t>(big.size())), 0);
}

TEST(SerialPort, CloseEndsTheReaderWithItsClosingNotification) {
  PortRig rig;
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  rig.port->Close();
  EXPECT_EQ(rig.port->m_bOpen.load(), 0);
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return rig.closed; }, 10s));
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return rig.port->ReaderExited(); }, 10s));
  rig.port->JoinReader();
  rig.port->ReleaseHandles();
}

TEST(SerialPort, VanishedDeviceEndsTheReader) {
  PortRig rig;
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  close(rig.master);
  rig.master = -1;
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return rig.closed; }, 10s));
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return rig.port->ReaderExited(); }, 10s));
  EXPECT_EQ(rig.port->m_bOpen.load(), 0);
  EXPECT_LE(rig.notes.size(), 1u);  // no stream of empty passes: it did not spin
  EXPECT_EQ(rig.port->WriteData("i\r\n", 3), 0);
}

// Passes handed on straight from the thread that read them, as a load's
// worker receives them: who handed each on, and the pending count then.
struct PassLog {
  struct Pass {
    std::thread::id thread;
    uint32_t pending;
  };
  std::mutex mutex;
  std::vector<Pass> passes;

  void Attach(CommNotify& notify) {
    notify.onDataFromReader = [this](uint32_t pending, CMycomm*) {
      std::lock_guard<std::mutex> lock(mutex);
      passes.push_back({std::this_thread::get_id(), pending});
      return true;
    };
  }
  std::vector<Pass> Copy() {
    std::lock_guard<std::mutex> lock(mutex);
    return passes;
  }
};

// A port open on the rig, its passes logged, its line lent to this thread.
struct LentRig : PortRig {
  LentRig() {
    log.Attach(notify);
    port = Make();
    lent = port->Open(notify) == 1 && port->LendLine();
  }
  PassLog log;
  bool lent = false;
};

// Serves the lent line until pred holds; false when serving ended or time ran out.
bool ServeUntil(CMycomm& port, const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline || !port.ServeLine(10ms)) return false;
  }
  return true;
}

TEST(SerialLentLine, TheBorrowerReadsInTheReadersPassesAndTheReaderSleeps) {
  PortRig rig;
  PassLog log;
  log.Attach(rig.notify);
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  std::this_thread::sleep_for(20ms);  // the reader waits on the idle line
  ASSERT_TRUE(rig.port->LendLine());  // its wait is cut short: it does not need input to let go

  rig.Send("abc");
  ASSERT_TRUE(ServeUntil(
      *rig.port, [&] { return !log.Copy().empty(); }, 10s));
  rig.Send(Pattern(500));
  ASSERT_TRUE(ServeUntil(
      *rig.port, [&] { return log.Copy().back().pending == 503; }, 10s));
  const auto passes = log.Copy();
  EXPECT_EQ(passes[0].pending, 3u);  // fewer than 10 queued: the pass takes them all
  uint32_t before = 0;
  for (const auto& pass : passes) {
    EXPECT_EQ(pass.thread, std::this_thread::get_id()) << "the sleeping reader handed on a pass";
    EXPECT_LE(pass.pending - before, 70u);
    before = pass.pending;
  }
  std::vector<char> out(503);
  ASSERT_EQ(rig.port->ReadData(out.data(), 503), 503);
  EXPECT_EQ(std::string(out.data(), 503), "abc" + Pattern(500));

  rig.port->ReturnLine();  // the reader reads again
  rig.Send("xyz");
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return log.Copy().size() > passes.size(); }, 10s));
  EXPECT_NE(log.Copy().back().thread, std::this_thread::get_id());
  EXPECT_EQ(log.Copy().back().pending, 3u);
}

TEST(SerialLentLine, APurgeDropsWhatTheBorrowerReadAndDidNotHandOnWhoeverPurges) {
  for (const bool byBorrower : {true, false}) {
    SCOPED_TRACE(byBorrower ? "purged by the borrower" : "purged from another thread");
    LentRig rig;
    ASSERT_TRUE(rig.lent);
    rig.Send(Pattern(100));  // one read takes all 100; the pass hands on 70, 30 stay held
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(ServeUntil(
        *rig.port, [&] { return !rig.log.Copy().empty(); }, 10s));
    ASSERT_EQ(rig.log.Copy()[0].pending, 70u);
    if (byBorrower) rig.port->Purge();
    else std::thread([&] { rig.port->Purge(); }).join();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(rig.port->ServeLine(10ms));
    EXPECT_EQ(rig.log.Copy().size(), 1u) << "bytes read before the purge were handed on after it";
    rig.Send("Y");
    ASSERT_TRUE(ServeUntil(
        *rig.port, [&] { return rig.log.Copy().size() == 2; }, 10s));
    EXPECT_EQ(rig.log.Copy()[1].pending, 1u);
    rig.port->ReturnLine();
  }
}

TEST(SerialLentLine, AnUnplugOrACloseWhileLentEndsThePortAsEver) {
  for (const bool unplug : {true, false}) {
    SCOPED_TRACE(unplug ? "unplug" : "close");
    LentRig rig;
    ASSERT_TRUE(rig.lent);
    if (unplug) {
      close(rig.master);
      rig.master = -1;
    } else {
      rig.port->Close();
    }
    EXPECT_FALSE(ServeUntil(
        *rig.port, [] { return false; }, 10s));
    EXPECT_EQ(rig.port->IsGone(), unplug);
    ASSERT_TRUE(PumpUntil(
        rig.window, [&] { return rig.closed; }, 10s));  // the sleeping reader ended it
    ASSERT_TRUE(PumpUntil(
        rig.window, [&] { return rig.port->ReaderExited(); }, 10s));
    EXPECT_EQ(rig.port->m_bOpen.load(), 0);
    EXPECT_FALSE(rig.port->LendLine());
    rig.port->ReturnLine();
  }
}

// CPU time the whole process has used so far (every thread, user and system).
std::chrono::microseconds CpuTimeUsed() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The process's CPU time over about one second of sleep: a thread that spins
// takes nearly all of it, threads that sleep take next to nothing.
std::chrono::microseconds CpuTimeOverASecond() {
  const auto before = CpuTimeUsed();
  std::this_thread::sleep_for(1s);
  return CpuTimeUsed() - before;
}

TEST(SerialLentLine, RapidLendsAndReturnsHandOnEveryByteOnceInOrder) {
  PortRig rig;
  const auto self = std::this_thread::get_id();
  std::mutex gotLock;
  std::string got;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false}, miscounted{false};
  std::atomic<int> byBorrower{0}, byReader{0};
  rig.notify.onDataFromReader = [&](uint32_t pending, CMycomm* port) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    ++(std::this_thread::get_id() == self ? byBorrower : byReader);
    std::this_thread::sleep_for(20us);  // a hand-over that takes a while, as the dialog's does
    std::vector<char> buf(CMycomm::kMaxReadRequest);
    uint32_t taken = 0;
    for (int n; (n = port->ReadData(buf.data(), static_cast<uint32_t>(buf.size()))) > 0;) {
      std::lock_guard<std::mutex> lock(gotLock);
      got.append(buf.data(), static_cast<size_t>(n));
      taken += static_cast<uint32_t>(n);
    }
    // Every pass is taken whole: the count handed on is exactly what was there.
    if (taken != pending) miscounted = true;
    inside.fetch_sub(1);
    return true;
  };
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);

  const std::string data = Pattern(300000);
  std::atomic<bool> sent{false};
  std::thread writer = rig.Stream(data, sent, true);

  int lends = 0;
  bool served = true;
  for (int cycle = 0; served && (cycle < 400 || !sent); ++cycle) {
    if (!rig.port->LendLine()) continue;
    ++lends;
    for (int serve = 0; served && serve < cycle % 4; ++serve) served = rig.port->ServeLine(1ms);
    rig.port->ReturnLine();
  }
  writer.join();
  ASSERT_TRUE(served) << "the lent line could not be served";
  ASSERT_TRUE(PumpUntil(
      rig.window,
      [&] {
        std::lock_guard<std::mutex> lock(gotLock);
        return got.size() >= data.size();
      },
      30s))
      << "bytes were lost";
  std::this_thread::sleep_for(50ms);  // anything handed on twice would come now
  std::lock_guard<std::mutex> lock(gotLock);
  ASSERT_EQ(got.size(), data.size()) << "bytes were handed on twice";
  const auto diff = std::mismatch(got.begin(), got.end(), data.begin());
  EXPECT_TRUE(diff.first == got.end()) << "out of order from byte " << (diff.first - got.begin());
  EXPECT_FALSE(overlapped) << "the reader and the borrower handed on passes at the same time";
  EXPECT_FALSE(miscounted);
  EXPECT_GT(lends, 0);
  EXPECT_GT(byBorrower.load(), 0);
  EXPECT_GT(byReader.load(), 0);
}

TEST(SerialLentLine, ALendTheReaderCannotReachIsRefusedAndTheReaderGoesOn) {
  PortRig rig;  // passes go to the window, whose thread is this one
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  rig.Send("abc");
  std::this_thread::sleep_for(50ms);  // the reader now waits for the window, which does not run its loop
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(rig.port->LendLine());
  EXPECT_LT(std::chrono::steady_clock::now() - start, rig.timing.portIoBound + 2s);
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return rig.notes.size() == 1; }, 10s));
  EXPECT_EQ(rig.notes[0], 3u);

  // The nudge meant for the refused lend does not keep the idle reader awake.
  EXPECT_LT(CpuTimeOverASecond(), 400ms);
  rig.Send("xyz");
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return rig.notes.size() == 2; }, 10s));
  EXPECT_EQ(rig.notes[1], 6u);

  // The line stayed with the reader: a lend now is granted, and the reader
  // sleeps through it.
  ASSERT_TRUE(rig.port->LendLine());
  EXPECT_LT(CpuTimeOverASecond(), 400ms);
  EXPECT_EQ(rig.notes.size(), 2u);
  rig.Send("!");
  ASSERT_TRUE(ServeUntil(
      *rig.port, [&] { return rig.notes.size() == 3; }, 10s));
  EXPECT_EQ(rig.notes[2], 7u);
  rig.port->ReturnLine();
}

TEST(SerialLentLine, CloseDuringOrAfterALendEndsTheReaderOnce) {
  enum class When { WhileTheLendWaits, RightAfterTheLend, RacingTheLend };
  for (const When when : {When::WhileTheLendWaits, When::RightAfterTheLend, When::RacingTheLend}) {
    SCOPED_TRACE(static_cast<int>(when));
    PortRig rig;
    int closings = 0;
    rig.notify.onClosed = [&](uint32_t, CMycomm*) { ++closings; };
    // The reader's hand-over can be held up, so that a lend has to wait for it.
    std::mutex holdLock;
    std::condition_variable holdChanged;
    bool holding = when == When::WhileTheLendWaits, held = false;
    rig.notify.onDataFromReader = [&](uint32_t, CMycomm*) {
      std::unique_lock<std::mutex> lock(holdLock);
      held = true;
      holdChanged.notify_all();
      holdChanged.wait(lock, [&] { return !holding; });
      return true;
    };
    rig.port = rig.Make();
    ASSERT_EQ(rig.port->Open(rig.notify), 1);

    std::atomic<int> lent{-1};  // -1 while the lend runs
    std::atomic<int> servedAfterClose{-1};
    std::atomic<bool> go{false};
    std::thread borrower;
    if (when == When::RightAfterTheLend) {
      ASSERT_TRUE(rig.port->LendLine());
      rig.port->Close();
      EXPECT_FALSE(rig.port->ServeLine(10ms));
      rig.port->ReturnLine();
    } else {
      if (when == When::WhileTheLendWaits) {
        rig.Send("a");
        std::unique_lock<std::mutex> lock(holdLock);
        ASSERT_TRUE(holdChanged.wait_for(lock, 10s, [&] { return held; }));
      }
      borrower = std::thread([&] {
        while (!go) std::this_thread::yield();
        lent = rig.port->LendLine() ? 1 : 0;
        if (lent == 1) {
          servedAfterClose = rig.port->ServeLine(10ms) ? 1 : 0;
          rig.port->ReturnLine();
        }
      });
      go = true;
      if (when == When::WhileTheLendWaits) std::this_thread::sleep_for(20ms);
      rig.port->Close();
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (lent == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      EXPECT_NE(lent.load(), -1) << "the lend did not end";
      {
        std::lock_guard<std::mutex> lock(holdLock);
        holding = false;
      }
      holdChanged.notify_all();
      borrower.join();
      if (when == When::WhileTheLendWaits) {
        EXPECT_EQ(lent.load(), 0);
      }
      // A lend granted as the port closed serves nothing: the port is closed by then.
      if (lent == 1) {
        EXPECT_EQ(servedAfterClose.load(), 0);
      }
    }
    ASSERT_TRUE(PumpUntil(
        rig.window, [&] { return closings > 0 && rig.port->ReaderExited(); }, 10s));
    rig.port->ReturnLine();  // after the close: changes nothing
    EXPECT_FALSE(rig.port->LendLine());
    EXPECT_FALSE(rig.port->ServeLine(10ms));
    rig.window.RunUntil([] { return false; }, 50ms);
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(rig.port->IsGone());
  }
}

TEST(SerialLentLine, AWriteThatFindsTheDeviceGoneEndsThePortThroughTheSleepingReader) {
  LentRig rig;
  ASSERT_TRUE(rig.lent);
  ASSERT_TRUE(rig.port->ServeLine(10ms));
  close(rig.master);  // between two waits of the borrower's
  rig.master = -1;
  EXPECT_EQ(rig.port->WriteData("i\r\n", 3), 0);
  EXPECT_TRUE(rig.port->IsGone());
  // Nobody serves the line again: the reader, woken, ends the port.
  ASSERT_TRUE(PumpUntil(
      rig.window, [&] { return rig.closed && rig.port->ReaderExited(); }, 10s));
  EXPECT_EQ(rig.port->m_bOpen.load(), 0);
  EXPECT_FALSE(rig.port->ServeLine(10ms));
  rig.port->ReturnLine();
  EXPECT_FALSE(rig.port->LendLine());
}

TEST(SerialLentLine, BytesNotYetHandedOnAreNeverLostAcrossAHandOver) {
  // Bytes that come while the borrower does not serve wait for its next serve;
  // bytes still queued on the line, or held by the borrower, when it returns
  // the line are handed on by the reader.
  for (const bool heldByBorrower : {false, true}) {
    SCOPED_TRACE(heldByBorrower ? "held by the borrower" : "queued on the line");
    LentRig rig;
    ASSERT_TRUE(rig.lent);
    rig.Send("hello");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(rig.log.Copy().empty()) << "the sleeping reader took bytes while the line was lent";
    ASSERT_TRUE(ServeUntil(
        *rig.port, [&] { return !rig.log.Copy().empty(); }, 10s));
    EXPECT_EQ(rig.log.Copy()[0].pending, 5u);
    EXPECT_EQ(rig.log.Copy()[0].thread, std::this_thread::get_id());

    const std::string more = heldByBorrower ? Pattern(100) : std::string("world");
    rig.Send(more);
    std::this_thread::sleep_for(50ms);
    if (heldByBorrower) {  // one serve hands on 70 of the 100 and holds 30
      ASSERT_TRUE(rig.port->ServeLine(10ms));
      ASSERT_EQ(rig.log.Copy().size(), 2u);
      EXPECT_EQ(rig.log.Copy()[1].pending, 75u);
    }
    const size_t before = rig.log.Copy().size();
    rig.port->ReturnLine();
    ASSERT_TRUE(PumpUntil(
        rig.window, [&] { return rig.log.Copy().back().pending == 5 + more.size(); }, 10s));
    const auto passes = rig.log.Copy();
    for (size_t i = before; i < passes.size(); ++i) EXPECT_NE(passes[i].thread, std::this_thread::get_id());
    std::vector<char> out(200);
    ASSERT_EQ(rig.port->ReadData(out.data(), 200), static_cast<int>(5 + more.size()));
    EXPECT_EQ(std::string(out.data(), 5 + more.size()), "hello" + more);
  }
}

TEST(SerialLentLine, TheBorrowerGathersItsPassesAsTheReaderDoesHoweverTheLendCame) {
  // A pass of 70 is gathered until the line falls quiet, also when the lend
  // was asked for while the reader was away from its wait (handing on a pass,
  // or gathering one), where its nudge cannot be taken at once.
  enum class Reader { Idle, HandingOn, Gathering };
  struct Case {
    Reader reader;
    const char* name;
    std::string first;  // what the reader hands on before the lend
  };
  const Case cases[] = {{Reader::Idle, "lent from the idle reader", "a"},
                        {Reader::HandingOn, "lent while the reader handed on a pass", "a"},
                        {Reader::Gathering, "lent while the reader gathered a pass", Pattern(20)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortRig rig;
    PassLog log;
    std::atomic<bool> entered{false};
    rig.notify.onDataFromReader = [&](uint32_t pending, CMycomm*) {
      if (!entered.exchange(true) && c.reader == Reader::HandingOn) std::this_thread::sleep_for(30ms);
      std::lock_guard<std::mutex> lock(log.mutex);
      log.passes.push_back({std::this_thread::get_id(), pending});
      return true;
    };
    rig.port = rig.Make();
    ASSERT_EQ(rig.port->Open(rig.notify), 1);
    rig.Send(c.first);
    switch (c.reader) {
      case Reader::Idle:
        ASSERT_TRUE(PumpUntil(
            rig.window, [&] { return log.Copy().size() == 1; }, 10s));
        break;
      case Reader::HandingOn:
        ASSERT_TRUE(PumpUntil(
            rig.window, [&] { return entered.load(); }, 10s));
        break;
      case Reader::Gathering:  // 20 queued: the reader waits up to 100 ms for 50 more
        std::this_thread::sleep_for(20ms);
        break;
    }
    ASSERT_TRUE(rig.port->LendLine());
    ASSERT_TRUE(PumpUntil(
        rig.window, [&] { return log.Copy().size() == 1; }, 10s));
    const uint32_t before = log.Copy()[0].pending;
    ASSERT_EQ(before, c.first.size());

    const std::string data = Pattern(80);
    rig.Send(data.substr(0, 40));
    std::thread late([&] {
      std::this_thread::sleep_for(30ms);  // well within the 100 ms the line must stay quiet
      ASSERT_EQ(write(rig.master, data.data() + 40, 40), 40);
    });
    const bool all = ServeUntil(
        *rig.port, [&] { return log.Copy().back().pending == before + 80; }, 10s);
    late.join();
    ASSERT_TRUE(all);
    const auto passes = log.Copy();
    ASSERT_GE(passes.size(), 2u);
    EXPECT_EQ(passes[1].thread, std::this_thread::get_id());
    EXPECT_EQ(passes[1].pending, before + 70) << "the borrower's pass ended before the line fell quiet";
    rig.port->ReturnLine();
  }
}

}  // namespace
