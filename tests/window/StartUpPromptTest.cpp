// A drive detector attached when the window starts: the reconnect prompt is
// in its line when the window is first shown, so the first paint has it, and
// the first tick of its blink takes it away (the blink is in phase with its
// timer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/gui/MainDialog.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "tests/sim/DriveRig.h"

namespace {

constexpr const char* kReconnect = "Please disconnect and then reconnect the unit";

TEST(StartUpPrompt, ADriveAttachedAtStartUpIsAskedForWithTheFirstPaint) {
  wxtest::WindowManager wm;  // as a person sees it: boxes, focus and the clipboard under a window manager
  ASSERT_TRUE(wm.Running()) << wm.Error();
  ResetDeviceStateForTest();
  driverig::DriveRig rig;
  UpdaterConfig config = rig.Config();
  config.timing = Timing{}.ScaledDown(5);  // a blink of 100 ms
  gui::WxWindow window;
  CserialDlg dlg(window, config);
  // The text the prompt line has when the dialog is shown: what it first paints.
  std::string atShow = "(not shown)";
  window.Dialog().Bind(wxEVT_SHOW, [&](wxShowEvent& event) {
    if (event.IsShown() && atShow == "(not shown)") atShow = window.GetControlText(IDC_PROMPT);
    event.Skip();
  });
  std::vector<std::string> texts;  // the prompt's texts as the driver sees them change
  wxtest::RunWithDriver(window, dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] {
      const std::string now = window.GetControlText(IDC_PROMPT);
      if (texts.empty() || texts.back() != now) texts.push_back(now);
      return texts.size() >= 3;
    })) << "the prompt does not blink";
  });
  dlg.Shutdown();
  ResetDeviceStateForTest();
  EXPECT_EQ(atShow, kReconnect);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], kReconnect);
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[2], kReconnect);
}

}  // namespace
