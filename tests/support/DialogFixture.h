// A dialog on the console back end, with the shared state reset, for tests that
// call its handlers on the test thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/console/ConsoleWindow.h"
#include "core/DeviceState.h"
#include "core/Timing.h"

namespace testsupport {

// Records the message boxes a window shows.
class MessageBoxRecorder : public ui::ConsoleWindow::Observer {
 public:
  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override {
    texts.push_back(text);
    icons.push_back(icon);
  }
  std::vector<std::string> texts;
  std::vector<ui::MessageIcon> icons;
};

// Records the load's state each time SerialLoadedTimer is started: the timer
// offers DOWNLOAD again, so the end of the load must be published by then.
class SerialLoadedTimerWatch : public ui::ConsoleWindow::Observer {
 public:
  void OnTimerStarted(int id) override {
    if (id == SerialLoadedTimer)
      statesSeen.push_back(
          {DownloadState.load(std::memory_order_acquire), SerialNumberLoadState.load(std::memory_order_acquire)});
  }
  // DownloadState and SerialNumberLoadState at each start.
  std::vector<std::pair<int, int>> statesSeen;
};

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() {
    ResetDeviceStateForTest();
    window.AddObserver(&boxes);
    window.Attach(dlg);
  }
  ~DialogTest() override {
    window.BeginClosing();
    dlg.Shutdown();
    ResetDeviceStateForTest();
  }

  ui::ConsoleWindow window;
  MessageBoxRecorder boxes;
  CserialDlg dlg{window};
};

}  // namespace testsupport
