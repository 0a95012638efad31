// A failed update in the real window: its box keeps its text and says why
// under it, and once the box is closed the status line keeps how it ended.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/dialog.h>

#include "UpdateRig.h"
#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"
#include "core/Timing.h"

namespace {

using namespace std::chrono_literals;

std::string Artifact(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(KORVEX_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The box showing `part` in its main text, with its secondary text.
bool FailureBoxShown(gui::WxWindow& window, const std::string& part, std::string* text, std::string* reason) {
  bool shown = false;
  window.CallOnWindowThread([&] {
    wxDialog* box = wxtest::FindShownBox(part, text);
    shown = box != nullptr;
    if (box) *reason = wxtest::BoxSecondaryText(*box);
  });
  return shown;
}

TEST(FailureReasonInWindow, TheBoxSaysWhyAndTheStatusLineKeepsIt) {
  wxtest::WindowManager wm;
  ASSERT_TRUE(wm.Running()) << wm.Error();
  // The voice file's third block is refused until the transfer gives up on it.
  wxtest::UpdateRig rig({"--model", "Korvex Quill", "--serial", "12345", "--image-unit-size", "1024",
                         "--image-unit-count", "64", "--reject-block", "3:11"},
                        {"--size", "voice=60000", "--size", "database=60000", "--size", "firmware=60000"});
  ASSERT_TRUE(rig.Ready()) << rig.Error();
  gui::WxWindow window;
  CserialDlg dlg(window, rig.Config());
  wxtest::RunWithDriver(window, dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    ASSERT_TRUE(wxtest::WaitUntil([&] { return window.IsControlEnabled(IDC_DOWNLOAD); }, 60s));
    wxtest::ClickControl(window, IDC_DOWNLOAD);

    std::string text, reason;
    ASSERT_TRUE(wxtest::WaitUntil([&] { return FailureBoxShown(window, "Updating Fail", &text, &reason); }, 90s));
    EXPECT_EQ(text, "Updating Fail") << "the main text stays as it was";
    EXPECT_EQ(reason.rfind("the voice file, block 3 of ", 0), 0u) << reason;
    EXPECT_NE(reason.find("the detector answered 'N' 11 times"), std::string::npos) << reason;
    // What to do next, after a blank line (the box wraps it to its width).
    EXPECT_NE(reason.find("\n\nThe detector is left partly loaded: keep it connected and press DOWNLOAD"),
              std::string::npos)
        << reason;
    EXPECT_TRUE(wxtest::SaveScreenshot(Artifact("failure-box.png")));

    wxtest::PressKey(window, WXK_RETURN);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return !FailureBoxShown(window, "Updating Fail", &text, &reason); }));
    EXPECT_TRUE(wxtest::WaitUntil([&] {
      return window.GetControlText(IDC_STATUS_LINE) ==
             "Last update: Updating Fail: " + reason.substr(0, reason.find("\n\n"));
    })) << window.GetControlText(IDC_STATUS_LINE);
    EXPECT_EQ(window.GetControlText(IDC_LOG).rfind("Detector is connected.", 0), 0u) << "the status log is its own";
    // Drawn on the screen, not only held: dark text where the line is.
    wxRect line;
    window.CallOnWindowThread([&] { line = window.Control(IDC_STATUS_LINE)->GetScreenRect(); });
    EXPECT_TRUE(wxtest::WaitUntil([&] {
      const wxImage shown = wxtest::GrabScreen(line);
      for (int y = 0; shown.IsOk() && y < shown.GetHeight(); ++y)
        for (int x = 0; x < shown.GetWidth(); ++x)
          if (shown.GetRed(x, y) < 100 && shown.GetGreen(x, y) < 100 && shown.GetBlue(x, y) < 100) return true;
      return false;
    })) << "the status line is not drawn";
    EXPECT_TRUE(wxtest::SaveScreenshot(Artifact("failure-status-line.png")));
  });
  dlg.Shutdown();
}

}  // namespace
