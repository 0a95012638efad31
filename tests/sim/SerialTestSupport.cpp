// Helpers of the serial link tests.
#include "SerialTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "app/ControlIds.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "tools/detector_sim/SimPty.h"

namespace serialtest {

// Gives serial tests the far end of a line and a dialog to drive over it. A test starts either a
// simulator child process, whose first output line names its terminal, or a peer thread that holds
// the pseudo-terminal itself, and passes that path to DialogRig. The peer's thread and the test
// share the master descriptor, received bytes and query count under one mutex.
SimProcess::SimProcess(const std::vector<std::string>& args, int passFd) {
  std::vector<std::string> all = {KORVEX_DETECTOR_SIM};
  all.insert(all.end(), args.begin(), args.end());
  m_process = std::make_unique<testsupport::Process>(all, testsupport::ProcessOptions{.err = testsupport::Sink::Keep,
                                                                                      .passFd = passFd});
  // Its first line names its terminal; it writes nothing more there.
  m_path = m_process->FirstLine(60);
}

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Running() { return m_process && m_process->Running(); }

void SimProcess::Stop() { m_process.reset(); }

PtyPeer::PtyPeer(std::vector<std::string> replies) : m_replies(std::move(replies)) {
  std::string error;
  m_master = OpenFreshPtyMaster(m_path, error);
  if (m_master < 0) throw std::runtime_error(error);
  // Started last: Serve returns at once on a negative descriptor, so m_master has to be open by
  // now.
  m_thread = std::thread([this] { Serve(); });
}

PtyPeer::~PtyPeer() {
  m_stop = true;
  // Joined before the close, so the thread cannot be polling the descriptor when it goes.
  m_thread.join();
  if (m_master >= 0) close(m_master);
  StampSimPty(m_path);
}

void PtyPeer::Serve() {
  std::string pending;
  size_t next = 0;
  while (!m_stop) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      fd = m_master;
    }
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) {
      // A hang-up makes poll return at once, so without this sleep the loop would spin.
      if (p.revents & POLLHUP) std::this_thread::sleep_for(5ms);  // no one holds the other end yet
      continue;
    }
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.append(buf, static_cast<size_t>(n));
    pending.append(buf, static_cast<size_t>(n));
    // Bytes stay in pending across reads, so "i" followed later by "\r\n" still counts as one
    // query, and "i\r\ni\r\n" in one read takes two replies.
    for (size_t at; (at = pending.find("i\r\n")) != std::string::npos;) {
      pending.erase(0, at + 3);
      ++m_queries;
      if (next < m_replies.size()) {
        const std::string& r = m_replies[next++];
        // Written under the lock that covers the count, so once Queries() shows a query its reply
        // has already been sent.
        [[maybe_unused]] ssize_t w = write(fd, r.data(), r.size());
      }
    }
  }
}

std::string PtyPeer::Received() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received;
}

int PtyPeer::Queries() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queries;
}

void PtyPeer::CloseMaster() {
  std::lock_guard<std::mutex> lock(m_mutex);
  close(m_master);
  m_master = -1;
  StampSimPty(m_path);
}

DialogRig::DialogRig(const std::string& port) {
  ResetDeviceStateForTest();
  UpdaterConfig config;
  config.port = port;
  config.timing = Timing{}.ScaledDown(2);
  dlg = std::make_unique<CserialDlg>(window, config);
  window.Attach(*dlg);
  dlg->m_strPortSpeed = "40000000";
  window.EnableControl(IDC_DOWNLOAD, false);
  window.EnableControl(IDC_SERIAL_NUMBER, false);
  window.EnableControl(IDC_INPUT, false);
  window.ShowControl(IDC_INPUT, false);
}

void DialogRig::StartPolling() {
  window.StartTimer(PollTimer, static_cast<int>(dlg->Config().timing.pollPeriod.count()));
}

DialogRig::~DialogRig() {
  // The window is told first, and it outlives the dialog, which holds on to it: members are
  // destroyed only after this body.
  window.BeginClosing();
  dlg->Shutdown();
  dlg.reset();
}

std::string Model() { return TextOf(DetectorModel, DetectorModelSize); }
std::string Serial() { return TextOf(DetectorSerial, DetectorSerialSize); }

}  // namespace serialtest
