// An update that ends while the window is in the background asks for the
// user's attention (the urgency hint the window manager turns into
// _NET_WM_STATE_DEMANDS_ATTENTION) and shows a desktop notification with the
// result; one that ends in the active window does neither.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>

#include "NotificationService.h"
#include "UpdateRig.h"
#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/gui/MainDialog.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "tests/support/Process.h"

namespace {

using namespace std::chrono_literals;

// What xprop says of a property of the main dialog's window.
std::string DialogProperty(const std::string& property) {
  return testsupport::Run({"xprop", "-name", kMainCaption, property}).out;
}

bool DemandsAttention() {
  return DialogProperty("_NET_WM_STATE").find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
}

struct EndCase {
  const char* name;
  bool inBackground;  // another window has the focus when the update ends
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class UpdateEndNoticed : public testing::TestWithParam<EndCase> {};

TEST_P(UpdateEndNoticed, OnlyWhenTheWindowIsInTheBackground) {
  const EndCase& c = GetParam();
  wxtest::NotificationService notifications;
  ASSERT_TRUE(notifications.Ready()) << notifications.Error();
  wxtest::WindowManager wm;
  ASSERT_TRUE(wm.Running()) << wm.Error();
  ResetDeviceStateForTest();
  wxtest::UpdateRig rig({"--model", "Korvex Quill", "--serial", "12345", "--image-unit-size", "1024",
                         "--image-unit-count", "64", "--reject-block", "2000:11"},
                        {"--size", "voice=600000", "--size", "database=60000", "--size", "firmware=60000"});
  ASSERT_TRUE(rig.Ready()) << rig.Error();
  gui::WxWindow window;
  CserialDlg dlg(window, rig.Config());
  std::unique_ptr<driverig::Child> other;
  wxtest::RunWithDriver(window, dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    ASSERT_TRUE(wxtest::WaitUntil([&] { return window.IsControlEnabled(IDC_DOWNLOAD); }, 60s));
    auto dialogActive = [&] {
      bool active = false;
      window.CallOnWindowThread([&] { active = window.Dialog().IsActive(); });
      return active;
    };
    ASSERT_TRUE(wxtest::WaitUntil(dialogActive)) << "the window manager never activated the dialog";
    wxtest::ClickControl(window, IDC_DOWNLOAD);
    // The user turns to another program while the voice file goes in (its
    // block 2000 is refused, near its end).
    ASSERT_TRUE(wxtest::WaitUntil(
        [&] { return DownloadState.load() == 2 && TransferFileIndex.load() == Voice && ProgressPercent.load() > 0; },
        60s));
    if (c.inBackground) {
      // xmessage, of x11-utils like xprop: a window of another program, given the focus.
      other = std::make_unique<driverig::Child>(
          std::vector<std::string>{"/usr/bin/env", "xmessage", "-geometry", "+0+0", "Another program"});
      ASSERT_TRUE(wxtest::WaitUntil([&] { return !dialogActive(); })) << "the dialog kept the focus";
    }
    EXPECT_FALSE(DemandsAttention());
    ASSERT_TRUE(wxtest::WaitUntil(
        [&] {
          bool shown = false;
          window.CallOnWindowThread([&] { shown = wxtest::FindShownBox("Updating Fail") != nullptr; });
          return shown;
        },
        90s));
    const std::string expected = std::string("notify\t") + kMainCaption +
                                 "\tUpdating Fail: the voice file, block 2000 of ";
    if (c.inBackground) {
      EXPECT_TRUE(wxtest::WaitUntil(DemandsAttention)) << DialogProperty("_NET_WM_STATE WM_HINTS");
      EXPECT_NE(DialogProperty("WM_HINTS").find("urgency"), std::string::npos) << DialogProperty("WM_HINTS");
      EXPECT_TRUE(notifications.WaitForNotification(expected, 20)) << notifications.Shown();
      EXPECT_TRUE(wxtest::SaveScreenshot(std::string(KORVEX_BINARY_DIR) + "/test-artifacts/update-end-noticed.png"));
    } else {
      EXPECT_FALSE(DemandsAttention()) << DialogProperty("_NET_WM_STATE");
      EXPECT_EQ(notifications.Shown(), "");
    }
    wxtest::PressKey(window, WXK_RETURN);  // the box has the keyboard once the user is back
  });
  dlg.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Ways, UpdateEndNoticed,
                         testing::Values(EndCase{"InTheBackground", true}, EndCase{"Active", false}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
