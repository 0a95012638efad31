// A whole serial update in-process: the dialog logic on the console back end
// with the real port on the detector simulator's pseudo-terminal and the real
// download from the update server simulator, on a fast timing table.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/Timing.h"
#include "tests/sim/DriveRig.h"
#include "tests/sim/SerialTestSupport.h"

namespace updaterig {

// Every line the status log showed, the last log, and every message box.
class Recorder : public ui::ConsoleWindow::Observer {
 public:
  void OnText(int id, const std::string& text) override;
  void OnMessageBox(const std::string& text, ui::MessageIcon) override { boxes.push_back(text); }
  std::set<std::string> lines;
  std::string lastLog;
  std::vector<std::string> boxes;
};

struct Rig {
  Rig(const std::string& model, std::vector<std::string> detectorArgs, std::vector<std::string> serverArgs,
      Timing timing = Timing{}.ScaledDown(20));
  ~Rig();
  size_t Requests();
  // Clicks DOWNLOAD once it is enabled and runs until the run's message box.
  bool Update(std::chrono::seconds bound = std::chrono::seconds(60));
  // Waits for DOWNLOAD to be enabled and clicks it.
  bool Click(std::chrono::seconds bound = std::chrono::seconds(20));
  // Runs until the run's message box and the end of the run.
  bool WaitForEnd(size_t boxesBefore, std::chrono::seconds bound);

  std::string dir, store, url;
  std::unique_ptr<driverig::Child> server;
  std::unique_ptr<serialtest::SimProcess> detector;
  ui::ConsoleWindow window;
  Recorder recorder;
  std::unique_ptr<CserialDlg> dlg;
};

}  // namespace updaterig
