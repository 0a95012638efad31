#include "tests/sim/UpdateRig.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ControlIds.h"
#include "core/BuildSettings.h"
#include "core/DeviceState.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace updaterig {

// Cuts the log after each CRLF and keeps the CRLF on the stored line: "A\r\nB" stores "A\r\n", and
// the unfinished "B" reaches only lastLog. A line shown again adds nothing to the set.
void Recorder::OnText(int id, const std::string& text) {
  if (id != IDC_LOG) return;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.insert(text.substr(start, end + 2 - start));
  lastLog = text;
}

Rig::Rig(const std::string& model, std::vector<std::string> detectorArgs, std::vector<std::string> serverArgs,
         Timing timing) {
  dir = testsupport::MakeScratchDir("transfer");
  store = dir + "/store";
  std::filesystem::create_directory(store);
  std::ofstream(dir + "/ucode") << settings::ServerAccessCode;
  std::vector<std::string> s = {TRANSFER_UPDATE_SERVER_SIM, "--ucode-file", dir + "/ucode", "--key", "abcdef0", "--log",
                                dir + "/requests"};
  s.insert(s.end(), serverArgs.begin(), serverArgs.end());
  server = std::make_unique<driverig::Child>(s);
  url = server->FirstLine();
  url = url.substr(0, url.find(' '));
  std::vector<std::string> d = {"--model", model, "--store", store};
  d.insert(d.end(), detectorArgs.begin(), detectorArgs.end());
  detector = std::make_unique<serialtest::SimProcess>(d);

  ResetDeviceStateForTest();
  // An identification reply is handed on about 150 ms after it came (its pass
  // waits for the line to fall quiet). The next poll's purge drops what it has
  // not yet handed on: polls faster than that would never see an answer.
  timing.pollPeriod = std::max(timing.pollPeriod, std::chrono::milliseconds(200));
  UpdaterConfig config;
  config.timing = timing;
  config.port = detector->Path();
  config.updateServerUrl = url;
  dlg = std::make_unique<CserialDlg>(window, config);
  window.AddObserver(&recorder);
  window.Attach(*dlg);
  dlg->m_strPortSpeed = "40000000";
  window.EnableControl(IDC_DOWNLOAD, false);
  window.StartTimer(PollTimer, static_cast<int>(timing.pollPeriod.count()));
}

Rig::~Rig() {
  window.BeginClosing();
  dlg->Shutdown();
  dlg.reset();
  ResetDeviceStateForTest();
  std::filesystem::remove_all(dir);
}

size_t Rig::Requests() {
  const std::string text = testsupport::ReadFile(dir + "/requests");
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool Rig::Click(std::chrono::seconds bound) {
  if (!window.RunUntil([&] { return window.ControlState(IDC_DOWNLOAD).enabled; }, bound)) return false;
  return window.Click(IDC_DOWNLOAD);
}

bool Rig::WaitForEnd(size_t boxesBefore, std::chrono::seconds bound) {
  return window.RunUntil(
      [&] {
        // A new box alone does not end the run: the download state must also have left 1 and 2,
        // and DOWNLOAD must be enabled again.
        return recorder.boxes.size() > boxesBefore && DownloadState.load() != 2 && DownloadState.load() != 1 &&
               window.ControlState(IDC_DOWNLOAD).enabled;
      },
      bound);
}

bool Rig::Update(std::chrono::seconds bound) {
  // Counted before the click, so that a box left from an earlier run cannot pass for this run's.
  const size_t boxes = recorder.boxes.size();
  return Click() && WaitForEnd(boxes, bound);
}

}  // namespace updaterig
