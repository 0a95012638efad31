// The real window with the real dialog logic: template 102 on the screen with
// every control where it belongs, the caption and icon, a screenshot for the
// record, and EXIT clicked with the mouse ending the program's modal run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/gui/DialogTemplates.h"
#include "app/gui/MainDialog.h"
#include "app/gui/TemplateBuilder.h"

namespace {

// What a control should look like once OnInitDialog has run.
struct StartState {
  bool visible;
  bool enabled;
};

const std::map<int, StartState>& ExpectedStartStates() {
  static const std::map<int, StartState> states{
      {IDC_LOG, {true, true}},
      {IDC_DOWNLOAD, {true, false}},
      {IDC_FIRMWARE_PICK, {false, false}},
      {IDC_PROGRESS, {true, true}},
      {IDC_CHECK_FIRMWARE, {false, true}},
      {IDC_CHECK_VOICE, {false, true}},
      {IDC_CHECK_DATABASE, {false, true}},
      {IDC_VOICE_PICK, {false, false}},
      {IDC_DATABASE_PICK, {false, false}},
      {IDC_FIRMWARE_PATH, {false, false}},
      {IDC_VOICE_PATH, {false, false}},
      {IDC_DATABASE_PATH, {false, false}},
      {IDC_EXIT, {true, true}},
      {IDC_SERIAL_NUMBER, {true, false}},
      {IDC_INPUT, {false, false}},
      {IDC_PROMPT, {true, true}},
      {IDC_RELEASE_DATE, {true, true}},
      {IDC_STATUS_LINE, {true, true}},
  };
  return states;
}

// The toolkit class each kind of template control must become.
bool HasKind(wxWindow* w, gui::ControlKind kind) {
  using K = gui::ControlKind;
  switch (kind) {
    case K::LogEdit:
    case K::ReadOnlyEdit: {
      auto* e = dynamic_cast<wxTextCtrl*>(w);
      return e && e->IsMultiLine() && !e->IsEditable();
    }
    case K::PathEdit: {
      auto* e = dynamic_cast<wxTextCtrl*>(w);
      return e && e->IsSingleLine() && !e->IsEditable();
    }
    case K::CentredEdit: {
      auto* e = dynamic_cast<wxTextCtrl*>(w);
      return e && e->IsSingleLine() && e->HasFlag(wxTE_CENTRE);
    }
    case K::Button: return dynamic_cast<wxButton*>(w) != nullptr;
    case K::CheckBox: return dynamic_cast<wxCheckBox*>(w) != nullptr;
    case K::Progress: return dynamic_cast<wxGauge*>(w) != nullptr;
    case K::GroupBox: return dynamic_cast<wxStaticBox*>(w) != nullptr;
    case K::Label:
    case K::StatusLine: return dynamic_cast<wxStaticText*>(w) != nullptr;
    case K::Icon: return true;
  }
  return false;
}

std::string ArtifactPath() {
  std::filesystem::path dir = std::filesystem::path(KORVEX_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return (dir / "window.png").string();
}

UpdaterConfig OfflineConfig() {
  UpdaterConfig config;
  config.configServerUrl = "https://127.0.0.1:1";  // refused at once: the date stays empty
  config.updateServerUrl = "http://127.0.0.1:1";
  return config;
}

TEST(MainWindow, ShowsTemplate102AndEndsThroughExit) {
  gui::WxWindow window;
  CserialDlg dlg(window, OfflineConfig());
  const std::string shot = ArtifactPath();
  std::filesystem::remove(shot);
  bool checked = false;

  wxtest::RunWithDriver(window, dlg, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); })) << "the dialog never came up";
    window.CallOnWindowThread([&] {
      gui::MainDialog& d = window.Dialog();
      EXPECT_EQ(d.GetTitle(), kMainCaption);
      EXPECT_EQ(d.GetClientSize(), d.ConvertDialogToPixels(wxSize(351, 222)));
      EXPECT_FALSE(d.HasFlag(wxRESIZE_BORDER));
      EXPECT_FALSE(d.HasFlag(wxMINIMIZE_BOX));
      EXPECT_FALSE(d.HasFlag(wxMAXIMIZE_BOX));
      EXPECT_TRUE(d.HasFlag(wxCLOSE_BOX));
      ASSERT_FALSE(d.GetIcons().IsEmpty());
      EXPECT_TRUE(d.GetIcons().GetIconByIndex(0).IsOk());
      EXPECT_EQ(d.GetFont().GetPointSize(), 10);

      // Every control of the template: the window with its id (or, for the
      // static ones, its text), its kind, its rectangle and its state.
      for (const gui::ControlTemplate& c : gui::MainDialogTemplate().controls) {
        SCOPED_TRACE(testing::Message() << "control " << c.id << " \"" << c.text << "\"");
        wxWindow* w = nullptr;
        if (c.id != 0) {
          w = d.FindWindow(c.id);
        } else {
          for (wxWindow* child : d.GetChildren())
            if (child->GetId() < 0 && child->GetLabel() == c.text && HasKind(child, c.kind)) w = child;
        }
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(HasKind(w, c.kind));
        EXPECT_EQ(w->GetRect(), gui::TemplateRect(d, c));
        if (c.kind == gui::ControlKind::Button || c.kind == gui::ControlKind::CheckBox) {
          EXPECT_EQ(w->GetLabel(), c.text);
        }
        if (c.kind == gui::ControlKind::Label && !c.hidden) {
          EXPECT_LE(w->GetBestSize().x, w->GetSize().x) << "the label is cut off";
        }
        if (c.id != 0) {
          const StartState& s = ExpectedStartStates().at(c.id);
          EXPECT_EQ(w->IsShown(), s.visible);
          EXPECT_EQ(w->IsThisEnabled(), s.enabled);
        } else {
          EXPECT_EQ(w->IsShown(), !c.hidden);
        }
      }
      EXPECT_EQ(dynamic_cast<wxGauge*>(d.FindWindow(IDC_PROGRESS))->GetRange(), 100);
      EXPECT_EQ(dynamic_cast<wxGauge*>(d.FindWindow(IDC_PROGRESS))->GetValue(), 0);
      EXPECT_EQ(dynamic_cast<wxTextCtrl*>(d.FindWindow(IDC_RELEASE_DATE))->GetValue(), "");
      checked = true;
    });

    // The dialog is painted once the EXIT button's centre is no longer the
    // black of the empty screen.
    wxPoint exitCentre;
    window.CallOnWindowThread([&] {
      wxWindow* exit = window.Control(IDC_EXIT);
      exitCentre = exit->GetScreenRect().GetPosition() + exit->GetSize() / 2;
    });
    ASSERT_TRUE(wxtest::WaitUntil([&] {
      bool black = true;
      window.CallOnWindowThread([&] { black = wxtest::ScreenPixelIsBlack(exitCentre.x, exitCentre.y); });
      return !black;
    }));
    ASSERT_TRUE(wxtest::SaveScreenshot(shot));
    wxImage image;
    ASSERT_TRUE(image.LoadFile(shot, wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(image.GetRed(exitCentre.x, exitCentre.y) == 0 && image.GetGreen(exitCentre.x, exitCentre.y) == 0 &&
                 image.GetBlue(exitCentre.x, exitCentre.y) == 0);

    wxtest::ClickControl(window, IDC_EXIT);
    // EXIT ends the modal run and closing begins: calls from here are refused.
    EXPECT_TRUE(wxtest::WaitUntil([&] {
      bool ran = false;
      return !window.CallOnWindowThread([&] { ran = true; }) && !ran;
    }));
  });
  dlg.Shutdown();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(window.Dialog().IsShown());
  EXPECT_FALSE(window.IsTimerRunning(PollTimer));
}

}  // namespace
