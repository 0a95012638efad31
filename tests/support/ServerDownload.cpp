// A download run and the release-date fetch of the real dialog on the console back end.
#include "tests/support/ServerDownload.h"

#include <atomic>
#include <chrono>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "server/DownloadWorker.h"

namespace testsupport {
namespace {
// Drives a real dialog through one download or one release-date fetch and hands back what a user
// would have seen. Both functions build a window, a recorder and a dialog, run the window's loop
// while a worker does the job, then close the window and shut the dialog down before returning.
class Recorder : public ui::ConsoleWindow::Observer {
 public:
  void OnMessageBox(const std::string& text, ui::MessageIcon) override { texts.push_back(text); }
  void OnIdle() override {
    // An empty function is the default argument, and calling one would throw.
    if (onIdle) onIdle();
  }
  std::vector<std::string> texts;
  std::function<void()> onIdle;
};
}  // namespace

DownloadRun RunDownload(const std::string& base, const std::string& model, const std::string& serial,
                        const std::function<void()>& onIdle, const std::string& caFile, const Timing& timing) {
  ui::ConsoleWindow window;
  Recorder recorder;
  recorder.onIdle = onIdle;
  window.AddObserver(&recorder);
  UpdaterConfig config;
  config.updateServerUrl = base;
  config.caFile = caFile;
  config.timing = timing;
  DownloadRun run;
  {
    CserialDlg dlg(window, config);
    window.Attach(dlg);
    SetTextBuffer(DetectorModel, DetectorModelSize, model.c_str());
    DownloadSerial = serial;
    std::atomic<bool> done{false};
    dlg.Workers().Start([&] {
      DownloadWorker(dlg);
      done.store(true);
    });
    // The loop looks at done between events; short slices bound how late it notices.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
      window.RunUntil([&] { return done.load(); }, std::chrono::milliseconds(20));
    run.ended = done.load();
    window.BeginClosing();
    dlg.Shutdown();
  }
  window.RemoveObserver(&recorder);
  run.boxes = recorder.texts;
  run.state = DownloadState.load(std::memory_order_acquire);
  return run;
}

ShownDate FetchReleaseDate(const std::string& base, const std::string& caFile) {
  ui::ConsoleWindow window;
  Recorder recorder;
  window.AddObserver(&recorder);
  UpdaterConfig config;
  config.configServerUrl = base;
  config.caFile = caFile;
  ShownDate shown;
  {
    CserialDlg dlg(window, config);
    window.Attach(dlg);
    // Hidden first, so that visible tells whether the fetch showed the field.
    window.ShowControl(IDC_RELEASE_DATE, false);
    dlg.FetchDatabaseReleaseDate();
    // The answer comes on a worker; the field is filled on the window's thread.
    window.RunUntil([&] { return dlg.ReleaseDateFetched(); }, std::chrono::seconds(30));
    shown.field = window.ControlState(IDC_RELEASE_DATE).text;
    shown.visible = window.ControlState(IDC_RELEASE_DATE).visible;
    shown.member = dlg.m_strReleaseDate;
    window.BeginClosing();
    dlg.Shutdown();
  }
  // The recorder is destroyed before the window, which must not keep a pointer to it.
  window.RemoveObserver(&recorder);
  shown.boxes = recorder.texts;
  return shown;
}

}  // namespace testsupport
