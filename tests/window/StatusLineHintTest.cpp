// The status line while nothing happens yet: how to connect a detector, and
// what the window does between the detector's first answer and its prompt.
#include <gtest/gtest.h>

#include <string>

#include "UpdateRig.h"
#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/StatusLine.h"
#include "core/DeviceState.h"
#include "core/Timing.h"

namespace {

using namespace std::chrono_literals;

TEST(StatusLineHint, SaysHowToConnectADetectorAndThenThatItIsIdentified) {
  wxtest::WindowManager wm;  // the picture as a person sees it
  ASSERT_TRUE(wm.Running()) << wm.Error();
  ResetDeviceStateForTest();
  // The detector has no number: it is asked for one after a few replies.
  wxtest::UpdateRig rig({"--model", "Korvex Quill", "--serial", "none"}, {});
  ASSERT_TRUE(rig.Ready()) << rig.Error();
  UpdaterConfig config = rig.Config();
  const std::string port = config.port;
  config.port = port + ".absent";  // no detector until the test gives the port
  gui::WxWindow window;
  auto dlg = std::make_unique<CserialDlg>(window, config);
  bool sawIdentifying = false;
  wxtest::RunWithDriver(window, *dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    EXPECT_EQ(window.GetControlText(IDC_STATUS_LINE), kWaitingForDetectorHint);
    EXPECT_TRUE(wxtest::SaveScreenshot(std::string(KORVEX_BINARY_DIR) + "/test-artifacts/status-line-waiting.png"));
    window.EndDialog();
  });
  dlg->Shutdown();
  dlg.reset();

  // With the detector: identifying, until the prompt asks for its number.
  ResetDeviceStateForTest();
  gui::WxWindow second;
  CserialDlg withDetector(second, rig.Config());
  wxtest::RunWithDriver(second, withDetector, [&] {
    ASSERT_TRUE(wxtest::WaitUntil(
        [&] {
          const std::string line = second.GetControlText(IDC_STATUS_LINE);
          sawIdentifying = sawIdentifying || line == kIdentifyingHint;
          return second.GetControlText(IDC_PROMPT) == "Please input serial number";
        },
        60s));
    EXPECT_TRUE(sawIdentifying) << "the line never said the detector was being identified";
    EXPECT_EQ(second.GetControlText(IDC_STATUS_LINE), "") << "the prompt says what to do now";
  });
  withDetector.Shutdown();
}

}  // namespace
