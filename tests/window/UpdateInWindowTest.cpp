// Whole updates in the real window, with a window manager, against the
// simulators, as a person does them: a detector without a serial number given
// one and updated from the keyboard alone, and EXIT or the close box during the
// transfer, which ask first. Pictures of each stage go to test-artifacts/ (the
// README's come from here: scripts/demo-screenshots.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/uiaction.h>

#include "UpdateRig.h"
#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/gui/MainDialog.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "platform/Log.h"
#include "tests/support/ReadFile.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kExitQuestion =
    "An update is running. If you exit now, the detector keeps a partly loaded file and must be updated again. "
    "Exit anyway?";

// A Korvex Quill whose voice file takes some seconds to load.
std::vector<std::string> DetectorArgs(const std::string& serial) {
  return {"--model", "Korvex Quill", "--serial", serial, "--image-unit-size", "1024", "--image-unit-count", "64"};
}
std::vector<std::string> ServerArgs(const std::string& voiceSize) {
  return {"--size", "voice=" + voiceSize, "--size", "database=60000", "--size", "firmware=60000"};
}

std::string Artifact(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(KORVEX_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

int FocusedId(gui::WxWindow& window) {
  int id = 0;
  window.CallOnWindowThread([&] {
    wxWindow* f = wxWindow::FindFocus();
    id = f && window.Dialog().IsActive() ? f->GetId() : 0;
  });
  return id;
}

bool BoxShown(gui::WxWindow& window, const std::string& part, std::string* text = nullptr) {
  bool shown = false;
  window.CallOnWindowThread([&] { shown = wxtest::FindShownBox(part, text) != nullptr; });
  return shown;
}

// The box is up and has the keyboard: what a person types goes to it.
bool BoxHasKeyboard(gui::WxWindow& window, const std::string& part) {
  bool active = false;
  window.CallOnWindowThread([&] {
    wxDialog* box = wxtest::FindShownBox(part);
    active = box && box->IsActive();
  });
  return active;
}

// The control's label is on the screen in the dark of an enabled control (a
// disabled one is drawn grey): the picture shows what the window says.
bool LabelIsDrawnDark(gui::WxWindow& window, int id) {
  wxRect r;
  window.CallOnWindowThread([&] { r = window.Control(id)->GetScreenRect(); });
  const wxImage image = wxtest::GrabScreen(r);
  int dark = 0;
  for (int y = 0; image.IsOk() && y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 90) ++dark;
  return dark > 20;
}

int GaugeValue(gui::WxWindow& window) {
  int value = 0;
  window.CallOnWindowThread([&] { value = dynamic_cast<wxGauge*>(window.Control(IDC_PROGRESS))->GetValue(); });
  return value;
}

bool Ended(gui::WxWindow& window) {
  bool ran = false;
  return !window.CallOnWindowThread([&] { ran = true; }) && !ran;
}

TEST(UpdateInWindow, ADetectorWithoutSerialNumberIsUpdatedFromTheKeyboard) {
  wxtest::WindowManager wm;
  ASSERT_TRUE(wm.Running()) << wm.Error();
  wxtest::UpdateRig rig(DetectorArgs("none"), ServerArgs("600000"));
  ASSERT_TRUE(rig.Ready()) << rig.Error();
  gui::WxWindow window;
  CserialDlg dlg(window, rig.Config());
  wxtest::RunWithDriver(window, dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    // The detector has no serial number: the prompt asks for one and typing goes to the field.
    ASSERT_TRUE(
        wxtest::WaitUntil([&] { return window.GetControlText(IDC_PROMPT) == "Please input serial number"; }, 60s));
    ASSERT_TRUE(wxtest::WaitUntil([&] { return FocusedId(window) == IDC_SERIAL_NUMBER; }))
        << "the focus is on " << FocusedId(window);
    wxtest::TypeText(window, "54321");
    ASSERT_TRUE(wxtest::WaitUntil([&] { return window.GetControlText(IDC_SERIAL_NUMBER) == "54321"; }));
    EXPECT_TRUE(wxtest::SaveScreenshot(Artifact("serial-number.png")));

    // Enter in the field runs INPUT; the box that says it is loaded is closed with Enter.
    wxtest::PressKey(window, WXK_RETURN);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return BoxHasKeyboard(window, "is loaded"); }, 60s));
    wxtest::PressKey(window, WXK_RETURN);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return !BoxShown(window, "is loaded"); }));

    // DOWNLOAD can be pressed and has the focus: Space presses it.
    ASSERT_TRUE(wxtest::WaitUntil([&] { return FocusedId(window) == IDC_DOWNLOAD; }))
        << "the focus is on " << FocusedId(window);
    wxtest::PressKey(window, WXK_SPACE);

    // Mid-transfer, with the bar well on its way.
    ASSERT_TRUE(wxtest::WaitUntil(
        [&] {
          const int value = GaugeValue(window);
          return DownloadState.load() == 2 && TransferFileIndex.load() == Voice && value >= 30 && value <= 80;
        },
        60s))
        << "the voice file's transfer was not seen";
    EXPECT_TRUE(wxtest::SaveScreenshot(Artifact("transfer.png")));

    std::string text;
    ASSERT_TRUE(wxtest::WaitUntil([&] { return BoxShown(window, "Updating OK", &text); }, 60s));
    EXPECT_EQ(text, "Updating OK") << "the box shows no empty line after the text";
    ASSERT_TRUE(wxtest::WaitUntil([&] { return BoxHasKeyboard(window, "Updating OK"); }));
    EXPECT_TRUE(wxtest::SaveScreenshot(Artifact("updated.png")));
    wxtest::PressKey(window, WXK_RETURN);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return !BoxShown(window, "Updating OK"); }));
    ASSERT_TRUE(wxtest::WaitUntil([&] { return DownloadState.load() == 3; }));

    // The keyboard works in the dialog at once: F1 opens the About box.
    EXPECT_TRUE(wxtest::WaitUntil([&] { return FocusedId(window) != 0; })) << "no control has the focus";
    wxtest::PressKey(window, WXK_F1);
    auto aboutShown = [&] {
      std::string caption;
      window.CallOnWindowThread([&] { caption = wxtest::OtherShownWindowCaption(window); });
      return caption == kAboutCaption;
    };
    EXPECT_TRUE(wxtest::WaitUntil(aboutShown)) << "F1 did not reach the dialog";
    wxtest::PressKey(window, WXK_RETURN);
    EXPECT_TRUE(wxtest::WaitUntil([&] { return !aboutShown(); }));
  });
  dlg.Shutdown();
}

// EXIT and the close box during a transfer: a question with No as the default.
struct ExitCase {
  const char* name;
  bool closeBox;          // the window's close box instead of EXIT
  bool answerYes;         // Yes with the mouse; else No with Enter
  bool connectedPicture;  // keeps a picture of the window before DOWNLOAD
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitDuringTransfer : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitDuringTransfer, AsksFirst) {
  const ExitCase& c = GetParam();
  wxtest::WindowManager wm;
  ASSERT_TRUE(wm.Running()) << wm.Error();
  wxtest::UpdateRig rig(DetectorArgs("12345"), ServerArgs("1000000"));
  ASSERT_TRUE(rig.Ready()) << rig.Error();
  const std::string supportLog = testing::TempDir() + "exit-during-transfer-" + c.name + ".log";
  std::filesystem::remove(supportLog);
  ASSERT_TRUE(platform::log::OpenSupportLog(supportLog, nullptr));
  gui::WxWindow window;
  CserialDlg dlg(window, rig.Config());
  wxtest::RunWithDriver(window, dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    ASSERT_TRUE(wxtest::WaitUntil([&] { return window.IsControlEnabled(IDC_DOWNLOAD); }, 60s));
    // A detector with its serial number, ready for DOWNLOAD, which has the focus.
    EXPECT_TRUE(wxtest::WaitUntil([&] { return FocusedId(window) == IDC_DOWNLOAD; }));
    if (c.connectedPicture) {
      EXPECT_TRUE(wxtest::WaitUntil([&] { return LabelIsDrawnDark(window, IDC_DOWNLOAD); }));
      EXPECT_TRUE(wxtest::SaveScreenshot(Artifact("connected.png")));
    }
    wxtest::ClickControl(window, IDC_DOWNLOAD);
    ASSERT_TRUE(wxtest::WaitUntil(
        [&] { return DownloadState.load() == 2 && TransferFileIndex.load() == Voice && ProgressPercent.load() > 0; },
        60s));

    if (c.closeBox) {
      window.CallOnWindowThread([&] { window.Dialog().CallAfter([&] { window.Dialog().Close(); }); });
    } else {
      wxtest::ClickControl(window, IDC_EXIT);
    }
    std::string text;
    ASSERT_TRUE(wxtest::WaitUntil([&] { return BoxShown(window, "An update is running", &text); }))
        << "the window closed without asking";
    std::replace(text.begin(), text.end(), '\n', ' ');  // the box wraps the long line
    EXPECT_EQ(text, kExitQuestion);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return BoxHasKeyboard(window, "An update is running"); }));
    window.CallOnWindowThread([&] {
      wxDialog* box = wxtest::FindShownBox("An update is running");
      ASSERT_NE(box, nullptr);
      ASSERT_NE(box->FindWindow(wxID_YES), nullptr);
      EXPECT_EQ(box->GetDefaultItem(), box->FindWindow(wxID_NO)) << "No is the default";
    });

    if (c.answerYes) {
      wxPoint yes;
      window.CallOnWindowThread([&] {
        wxWindow* button = wxtest::FindShownBox("An update is running")->FindWindow(wxID_YES);
        yes = button->GetScreenRect().GetPosition() + button->GetSize() / 2;
      });
      window.CallOnWindowThread([&] {
        wxUIActionSimulator sim;
        sim.MouseMove(yes);
        sim.MouseClick();
      });
      EXPECT_TRUE(wxtest::WaitUntil([&] { return Ended(window); })) << "Yes did not end the window";
      return;
    }
    wxtest::PressKey(window, WXK_RETURN);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return !BoxShown(window, "An update is running"); }));
    // No: the transfer goes on to its end.
    ASSERT_TRUE(wxtest::WaitUntil([&] { return BoxHasKeyboard(window, "Updating OK"); }, 120s));
    wxtest::PressKey(window, WXK_RETURN);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return DownloadState.load() == 3; }));
    // Outside a transfer EXIT ends the window at once.
    wxtest::ClickControl(window, IDC_EXIT);
    EXPECT_TRUE(wxtest::WaitUntil([&] { return Ended(window); })) << "EXIT did not end the window";
  });
  dlg.Shutdown();
  platform::log::CloseSupportLog();
  const std::string logged = testsupport::ReadFile(supportLog);
  const std::string cutOff =
      "while loading the voice file: the detector is left partly loaded and must be updated again";
  // Yes leaves a detector that needs another update: the support log says
  // which file was cut off, and the program ends with a failure status.
  EXPECT_EQ(dlg.LeftDuringLoad(), c.answerYes);
  EXPECT_EQ(logged.find(cutOff) != std::string::npos, c.answerYes) << logged;
  if (c.answerYes) EXPECT_NE(DownloadState.load(), 3) << "the transfer was cut short";
  else EXPECT_EQ(DownloadState.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitDuringTransfer,
                         testing::Values(ExitCase{"ExitThenNo", false, false, true},
                                         ExitCase{"ExitThenYes", false, true, false},
                                         ExitCase{"CloseBoxThenNo", true, false, false}),
                         [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

}  // namespace
