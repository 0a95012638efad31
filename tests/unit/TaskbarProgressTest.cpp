// The run's progress as the dialog reports it for the taskbar button.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"

namespace {

class TaskbarRecorder : public ui::ConsoleWindow {
 public:
  void SetTaskbarProgress(int percent, bool failed) override { reports.emplace_back(percent, failed); }
  std::vector<std::pair<int, bool>> reports;
};

TEST(TaskbarProgress, FollowsTheTransferAndShowsHowItEnded) {
  const struct {
    const char* name;
    uint8_t downloadState;  // when the progress timer ticks
    std::pair<int, bool> report;
  } rows[] = {
      {"loading", 2, {40, false}},
      {"done", 3, {-1, false}},
      {"failed", 0, {40, true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetDeviceStateForTest();
    TaskbarRecorder window;
    CserialDlg dlg{window};
    window.Attach(dlg);
    DetectorConnected = 1;
    DownloadState = 2;
    ProgressPercent = 40;
    dlg.OnTimer(ProgressTimer);
    DownloadState = row.downloadState;
    dlg.OnTimer(ProgressTimer);
    ASSERT_FALSE(window.reports.empty());
    EXPECT_EQ(window.reports.back(), row.report);
    window.BeginClosing();
    dlg.Shutdown();
  }
  ResetDeviceStateForTest();
}

}  // namespace
