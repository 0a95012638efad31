// No stale input: over a real pseudo-terminal, the dialog's port and its
// received-data handlers, and the loading exchange's link. Bytes that reach
// the port before a purge (a long reply, noise) are never taken as the answer
// to the command sent after it, wherever they are at the purge: queued on the
// line, held by the reader while it gathers a pass, split across its passes,
// in a pass being handed to the window, or with the line changing hands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/DeviceState.h"
#include "serial/CMycomm.h"
#include "serial/PortExchangeLink.h"
#include "tests/sim/SerialTestSupport.h"
#include "tools/detector_sim/SimPty.h"

namespace {

using namespace std::chrono_literals;

constexpr char kCommand[] = "s\r\n";

// The detector's end: answers the command with "Y" after a detector's delay.
class Answerer {
 public:
  explicit Answerer(int master) : m_master(master), m_thread([this] { Serve(); }) {}
  ~Answerer() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void Serve() {
    std::string seen;
    while (!m_stop) {
      pollfd p{m_master, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[64];
      const ssize_t n = read(m_master, buf, sizeof buf);
      if (n <= 0) continue;
      seen.append(buf, static_cast<size_t>(n));
      if (seen.find(kCommand) == std::string::npos) continue;
      seen.clear();
      std::this_thread::sleep_for(30ms);
      [[maybe_unused]] ssize_t w = write(m_master, "Y", 1);
    }
  }
  int m_master;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The dialog with its port open on a pty whose other end the test holds.
struct StaleRig {
  StaleRig() {
    std::string path, error;
    master = OpenFreshPtyMaster(path, error);
    dialog = std::make_unique<serialtest::DialogRig>(path);
    CserialDlg& dlg = *dialog->dlg;
    port = std::make_shared<CMycomm>(path, "40000000", "None", "8 Bit", "1 Bit", dlg.Config().timing);
    dlg.SetPort(port);
    CommNotify notify;
    notify.owner = &dialog->window;
    notify.onData = [&dlg](uint32_t w, CMycomm* p) { dlg.OnCommData(w, p); };
    notify.onDataFromReader = [&dlg](uint32_t w, CMycomm* p) { return dlg.OnCommDataFromReader(w, p); };
    opened = port->Open(notify) == 1;
  }
  ~StaleRig() {
    port->CutNotifications();
    port->Close();
    dialog->window.RunUntil([&] { return port->ReaderExited(); }, 5s);
    port->JoinReader();
    dialog->dlg->SetPort(nullptr);
    dialog.reset();
    close(master);
    DownloadState.store(0);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Runs the window's loop (its handlers publish the reader's passes) until pred holds.
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      dialog->window.RunUntil(pred, 5ms);
    }
    return true;
  }

  int master = -1;
  std::unique_ptr<serialtest::DialogRig> dialog;
  std::shared_ptr<CMycomm> port;
  bool opened = false;
};

enum class Holder {
  Reader,                // the reader holds the line at the purge; the waiting worker borrows it after
  ReaderBusyWithWindow,  // the reader is handing a pass to the window, which runs only after the purge
  Borrower,              // the worker borrowed the line, took a pass, and purges with bytes held
  ReturnedByBorrower,    // the worker borrowed the line, took a pass and gave the line back before the purge
};

struct Row {
  const char* name;
  size_t stale;     // bytes on the line before the purge
  uint8_t loading;  // DownloadState meanwhile: 2 lends the line and hands passes straight to the worker
  Holder holder;
  size_t takenFirst;  // bytes published before the purge
};

TEST(SerialStaleInput, NothingReceivedBeforeAPurgeAnswersTheNextCommand) {
  const Row rows[] = {
      {"a long reply held while the reader gathers its next pass", 100, 2, Holder::Reader, 70},
      {"noise split across the reader's passes (the purge comes while it gathers)", 20, 2, Holder::Reader, 0},
      {"a pass still being handed to the window, more held behind it", 100, 0, Holder::ReaderBusyWithWindow, 0},
      {"held bytes that go to the worker with the line after the purge", 100, 2, Holder::ReaderBusyWithWindow, 0},
      {"held by the borrower, who purges", 100, 2, Holder::Borrower, 70},
      {"held by the borrower, then the line given back before the purge", 100, 2, Holder::ReturnedByBorrower, 70},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StaleRig rig;
    ASSERT_TRUE(rig.opened);
    Answerer answerer(rig.master);
    const bool windowFirst = row.holder == Holder::ReaderBusyWithWindow;
    DownloadState.store(windowFirst ? 0 : row.loading);

    std::atomic<bool> purged{false}, done{false};
    ExchangeLink::Wait wait = ExchangeLink::Wait::Shutdown;
    uint8_t first = 0, second = 0;
    int32_t total = 0;
    std::thread worker([&] {
      PortExchangeLink link(*rig.dialog->dlg, *rig.dialog->dlg);
      const std::string stale(row.stale, 'x');
      if (row.holder == Holder::Borrower || row.holder == Holder::ReturnedByBorrower) {
        // A reply taken in part: a pass of 70 published, 30 bytes held.
        rig.Send(stale);
        link.WaitForBytes(static_cast<int32_t>(row.takenFirst), 100);
        if (row.holder == Holder::ReturnedByBorrower) link.ExchangeEnded();
      } else {
        rig.Send(stale);
        // The reader has read them: it hands on a pass (to the window, which
        // does not run yet) or gathers the next one.
        if (row.takenFirst) {
          while (RxTotal.load() < static_cast<int32_t>(row.takenFirst)) std::this_thread::sleep_for(1ms);
        } else {
          std::this_thread::sleep_for(20ms);
        }
        DownloadState.store(row.loading);
      }
      link.Purge();
      purged = true;
      link.Write(reinterpret_cast<const uint8_t*>(kCommand), 3);
      wait = link.WaitForChunk(100);
      first = link.ChunkByte(0);
      second = link.ChunkByte(1);
      total = RxTotal.load();
      link.ExchangeEnded();
      done = true;
    });
    if (windowFirst) {
      while (!purged) std::this_thread::sleep_for(1ms);
    }
    // The reply clock: a wait that sees nothing ends as "no reply" in time.
    const bool answered = rig.PumpUntil([&] { return done.load(); });
    if (!answered) PollTicks.store(1000);
    rig.PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(wait, ExchangeLink::Wait::Arrived);
    EXPECT_EQ(first, 'Y') << "answered by bytes received before the purge";
    EXPECT_EQ(second, 0);
    EXPECT_EQ(total, 1);
  }
}

}  // namespace
