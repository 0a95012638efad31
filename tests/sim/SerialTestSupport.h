// Helpers of the serial link tests: the detector simulator as a child process,
// a scripted peer on a real pseudo-terminal, and the dialog on the console back
// end with fast polls.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "tests/support/Process.h"

namespace serialtest {

using namespace std::chrono_literals;

// korvex-detector-sim started with `args`; serves the path it printed.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args, int passFd = -1);
  ~SimProcess();
  const std::string& Path() const { return m_path; }
  bool Running();
  void Stop();

 private:
  std::unique_ptr<testsupport::Process> m_process;
  std::string m_path;
};

// A pseudo-terminal whose master end the test holds: records what the updater
// sends and answers each "i\r\n" with the next scripted reply (none left: silent).
class PtyPeer {
 public:
  explicit PtyPeer(std::vector<std::string> replies = {});
  ~PtyPeer();
  const std::string& Path() const { return m_path; }
  std::string Received();
  int Queries();
  void CloseMaster();  // the device vanishes

 private:
  void Serve();
  int m_master = -1;
  std::string m_path;
  std::vector<std::string> m_replies;
  std::mutex m_mutex;
  std::string m_received;
  int m_queries = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The dialog bound to a console window, polling every pollPeriod of the scaled table.
struct DialogRig {
  explicit DialogRig(const std::string& port);
  ~DialogRig();
  void StartPolling();
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
    return window.RunUntil(pred, timeout);
  }
  ui::ConsoleWindow window;
  std::unique_ptr<CserialDlg> dlg;
};

std::string Model();
std::string Serial();

}  // namespace serialtest
