// The About command (string 101): F1 and the About command id open the About
// box of template 100 over the main window; OK closes it again.
#include <gtest/gtest.h>

#include <ostream>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "RecordingEvents.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/gui/MainDialog.h"
#include "app/gui/TemplateBuilder.h"

namespace {

// The test opens the About box in one of two ways, checks its controls, clicks OK and confirms
// that only the box went away. FindAboutBox returns the first shown dialog with the About caption,
// so a null result also serves as the sign that the box has closed. The driver code reaches the
// widgets through CallOnWindowThread and polls with WaitUntil, because opening and closing take
// effect some time after the input. Expected positions are in dialog units converted by the box
// itself, so they follow its font.
wxDialog* FindAboutBox() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShown() && d->GetTitle() == kAboutCaption) return d;
  return nullptr;
}

enum class Open { F1Key, SysCommand };

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Open;
// failures then show a readable name instead of raw bytes.
void PrintTo(Open o, std::ostream* os) { *os << (o == Open::F1Key ? "F1" : "system command"); }

class AboutBox : public testing::TestWithParam<Open> {};

TEST_P(AboutBox, OpensTemplate100AndClosesWithOk) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    // The key needs a focused control in the dialog to arrive at, hence EXIT first. The other way
    // queues the command with CallAfter, so the driver goes on to look for the box without waiting
    // for OnSysCommand to return.
    if (GetParam() == Open::F1Key) {
      ASSERT_TRUE(wxtest::FocusControl(window, IDC_EXIT));
      wxtest::PressKey(window, WXK_F1);
    } else {
      // The low four bits of a system command carry no meaning.
      window.Dialog().CallAfter([&] { window.Dialog().OnSysCommand(IDM_ABOUTBOX | 0x3); });
    }
    bool found = false;
    ASSERT_TRUE(wxtest::WaitUntil([&] {
      window.CallOnWindowThread([&] { found = FindAboutBox() != nullptr; });
      return found;
    }));
    window.CallOnWindowThread([&] {
      wxDialog* box = FindAboutBox();
      // A failed ASSERT leaves only this lambda, not the test, so the later steps look the box up
      // again and check it for null.
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->GetClientSize(), box->ConvertDialogToPixels(wxSize(235, 55)));
      EXPECT_EQ(box->GetFont().GetPointSize(), 8);
      // The OK button carries the id 1, not wxID_OK.
      auto* ok = dynamic_cast<wxButton*>(box->FindWindow(1));
      ASSERT_NE(ok, nullptr);
      EXPECT_EQ(ok->GetLabel(), "OK");
      EXPECT_EQ(ok->GetPosition(), box->ConvertDialogToPixels(wxPoint(178, 7)));
      int texts = 0, icons = 0;
      // Children are recognised by type and label rather than by order; the counts after the loop
      // catch a missing or doubled control.
      for (wxWindow* child : box->GetChildren()) {
        if (auto* t = dynamic_cast<wxStaticText*>(child)) {
          if (t->GetLabel() == kAboutVersionLine) {
            EXPECT_EQ(t->GetPosition(), box->ConvertDialogToPixels(wxPoint(40, 16)));
            EXPECT_LE(t->GetBestSize().x, t->GetSize().x) << "the version line is cut off";
            ++texts;
          } else if (t->GetLabel() == kAboutSecondLine) {
            EXPECT_EQ(t->GetPosition(), box->ConvertDialogToPixels(wxPoint(40, 29)));
            EXPECT_LE(t->GetBestSize().x, t->GetSize().x) << "the second line is cut off";
            ++texts;
          }
        } else if (dynamic_cast<wxStaticBitmap*>(child)) {
          EXPECT_EQ(child->GetPosition(), box->ConvertDialogToPixels(wxPoint(11, 17)));
          ++icons;
        }
      }
      EXPECT_EQ(texts, 2);
      EXPECT_EQ(icons, 1);
    });
    // The user presses OK with the mouse.
    window.CallOnWindowThread([&] {
      // The simulated click hits whatever window is on top at that point of the screen, so the box
      // is raised first.
      wxDialog* box = FindAboutBox();
      if (box) box->Raise();
    });
    window.CallOnWindowThread([&] {
      wxDialog* box = FindAboutBox();
      if (!box) return;
      wxWindow* ok = box->FindWindow(1);
      wxUIActionSimulator sim;
      sim.MouseMove(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2);
      sim.MouseClick();
    });
    EXPECT_TRUE(wxtest::WaitUntil([&] {
      window.CallOnWindowThread([&] { found = FindAboutBox() != nullptr; });
      return !found;
    }));
    // Closing the box must not count as closing the program: no close event was recorded and the
    // main dialog is still modal.
    EXPECT_EQ(events.Count("close", 0), 0);
    bool mainShown = false;
    window.CallOnWindowThread([&] { mainShown = window.Dialog().IsModal(); });
    EXPECT_TRUE(mainShown);
  });
}

// Test names may not contain spaces, so the suffixes are given here instead of reusing the text
// from PrintTo.
INSTANTIATE_TEST_SUITE_P(Ways, AboutBox, testing::Values(Open::F1Key, Open::SysCommand),
                         [](const testing::TestParamInfo<Open>& info) {
                           return info.param == Open::F1Key ? "F1Key" : "SysCommand";
                         });

}  // namespace
