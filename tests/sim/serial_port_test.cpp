// CMycomm on a real pseudo-terminal: the reader's passes and notifications, the
// receive buffer's cap, exclusive open, the line settings, the write bound,
// the end of the reader when the port is closed or the device vanishes, and the
// line lent to a worker while a load waits for replies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/Timing.h"
#include "app/console/ConsoleWindow.h"
#include "serial/mycomm.h"

namespace {

using namespace std::chrono_literals;

struct PortRig {
  PortRig() {
    SetTiming(Timing{}.ScaledDown(10));
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    notify.window = &window;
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
    SetTiming(Timing{});
  }
  std::unique_ptr<CMycomm> Make(const std::string& baud = "40000000") {
    return std::make_unique<CMycomm>(path, baud, "None", "8 Bit", "1 Bit");
  }
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else window.RunUntil([] { return false; }, 5ms);  // let the reader drain the line
    }
  }

  struct NoDialog : ui::DialogEvents {
    bool OnInitDialog() override { return true; }
    void OnTimer(int) override {}
    void OnCommand(int) override {}
    void OnEditChange(int) override {}
    bool PreTranslateKey(Key, int) override { return false; }
    void OnClose() override {}
  } dummy;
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
  ASSERT_TRUE(PumpUntil(rig.window, [&] { return !rig.notes.empty(); }, 10s));
  EXPECT_EQ(rig.notes[0], 3u);  // fewer than 10 queued: the pass takes them all
  rig.Send(Pattern(500));
  ASSERT_TRUE(PumpUntil(rig.window, [&] { return rig.notes.size() >= 2; }, 10s));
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
  std::thread writer([&] {
    int fd = dup(rig.master);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    sent = true;
  });
  ASSERT_TRUE(PumpUntil(rig.window, 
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
  ASSERT_TRUE(PumpUntil(rig.window, [&] { return rig.closed; }, 10s));
  ASSERT_TRUE(PumpUntil(rig.window, [&] { return rig.port->ReaderExited(); }, 10s));
  rig.port->JoinReader();
  rig.port->ReleaseHandles();
}

TEST(SerialPort, VanishedDeviceEndsTheReader) {
  PortRig rig;
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  close(rig.master);
  rig.master = -1;
  ASSERT_TRUE(PumpUntil(rig.window, [&] { return rig.closed; }, 10s));
  ASSERT_TRUE(PumpUntil(rig.window, [&] { return rig.port->ReaderExited(); }, 10s));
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
  ASSERT_TRUE(ServeUntil(*rig.port, [&] { return !log.Copy().empty(); }, 10s));
  rig.Send(Pattern(500));
  ASSERT_TRUE(ServeUntil(*rig.port, [&] { return log.Copy().back().pending == 503; }, 10s));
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
  ASSERT_TRUE(PumpUntil(rig.window, [&] { return log.Copy().size() > passes.size(); }, 10s));
  EXPECT_NE(log.Copy().back().thread, std::this_thread::get_id());
  EXPECT_EQ(log.Copy().back().pending, 3u);
}

TEST(SerialLentLine, APurgeByTheBorrowerDropsWhatItReadAndDidNotHandOn) {
  PortRig rig;
  PassLog log;
  log.Attach(rig.notify);
  rig.port = rig.Make();
  ASSERT_EQ(rig.port->Open(rig.notify), 1);
  ASSERT_TRUE(rig.port->LendLine());
  rig.Send(Pattern(100));  // one read takes all 100; the pass hands on 70
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(ServeUntil(*rig.port, [&] { return !log.Copy().empty(); }, 10s));
  ASSERT_EQ(log.Copy()[0].pending, 70u);
  rig.port->Purge();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(rig.port->ServeLine(10ms));
  EXPECT_EQ(log.Copy().size(), 1u) << "bytes read before the purge were handed on after it";
  rig.Send("Y");
  ASSERT_TRUE(ServeUntil(*rig.port, [&] { return log.Copy().size() == 2; }, 10s));
  EXPECT_EQ(log.Copy()[1].pending, 1u);
}

TEST(SerialLentLine, AnUnplugOrACloseWhileLentEndsThePortAsEver) {
  for (const bool unplug : {true, false}) {
    SCOPED_TRACE(unplug ? "unplug" : "close");
    PortRig rig;
    PassLog log;
    log.Attach(rig.notify);
    rig.port = rig.Make();
    ASSERT_EQ(rig.port->Open(rig.notify), 1);
    ASSERT_TRUE(rig.port->LendLine());
    if (unplug) {
      close(rig.master);
      rig.master = -1;
    } else {
      rig.port->Close();
    }
    EXPECT_FALSE(ServeUntil(*rig.port, [] { return false; }, 10s));
    EXPECT_EQ(rig.port->IsGone(), unplug);
    ASSERT_TRUE(PumpUntil(rig.window, [&] { return rig.closed; }, 10s));  // the sleeping reader ended it
    ASSERT_TRUE(PumpUntil(rig.window, [&] { return rig.port->ReaderExited(); }, 10s));
    EXPECT_EQ(rig.port->m_bOpen.load(), 0);
    EXPECT_FALSE(rig.port->LendLine());
    rig.port->ReturnLine();
  }
}

}  // namespace
