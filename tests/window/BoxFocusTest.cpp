// With a window manager, as on a desktop: when a message box, a question or the
// About box closes, the keyboard works in the dialog again at once, with the
// focus on the control that had it. F1 (the About box) is the proof that keys
// reach the dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>

#include "RecordingEvents.h"
#include "WindowManager.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/gui/MainDialog.h"

namespace {

enum class Box { Message, Question, About };

void PrintTo(Box b, std::ostream* os) {
  *os << (b == Box::Message ? "message box" : b == Box::Question ? "question" : "About box");
}

// The box that is up, of the kind asked for.
bool BoxIsUp(gui::WxWindow& window, Box kind) {
  std::string caption;
  window.CallOnWindowThread([&] { caption = wxtest::OtherShownWindowCaption(window); });
  return caption == (kind == Box::About ? kAboutCaption : kMessageBoxCaption);
}

// A box over the dialog has the keyboard once the dialog has lost it.
bool BoxHasTheKeyboard(gui::WxWindow& window) {
  return wxtest::WaitUntil([&] {
    bool dialogActive = true;
    window.CallOnWindowThread([&] { dialogActive = window.Dialog().IsActive(); });
    return !dialogActive;
  });
}

bool FocusIsOn(gui::WxWindow& window, int id) {
  bool on = false;
  window.CallOnWindowThread([&] { on = window.Dialog().IsActive() && wxWindow::FindFocus() == window.Control(id); });
  return on;
}

std::string Where(gui::WxWindow& window) {
  std::string s;
  window.CallOnWindowThread([&] {
    wxWindow* f = wxWindow::FindFocus();
    s = "active " + std::to_string(window.Dialog().IsActive()) + ", focus " + std::to_string(f ? f->GetId() : 0);
  });
  return s;
}

// Under a window manager, the dialog with DOWNLOAD enabled and the focus on
// `focused`; then `body`, on the test's driver thread.
void OnTheDialog(int focused, const std::function<void(gui::WxWindow&)>& body) {
  wxtest::WindowManager wm;
  ASSERT_TRUE(wm.Running()) << wm.Error();
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    window.EnableControl(IDC_DOWNLOAD, true);
    ASSERT_TRUE(wxtest::FocusControl(window, focused));
    body(window);
  });
}

// The box comes up with the keyboard, as the window manager gives it the
// focus, and the person closes it with Enter.
void CloseWithEnter(gui::WxWindow& window, Box kind) {
  ASSERT_TRUE(wxtest::WaitUntil([&] { return BoxIsUp(window, kind); })) << "the box never came up";
  ASSERT_TRUE(BoxHasTheKeyboard(window));
  wxtest::PressKey(window, WXK_RETURN);
  EXPECT_TRUE(wxtest::WaitUntil([&] { return !BoxIsUp(window, kind); })) << "Enter did not close the box";
}

// The keyboard works in the dialog without a click: F1 opens the About box,
// and Enter closes it.
void ExpectF1Works(gui::WxWindow& window) {
  wxtest::PressKey(window, WXK_F1);
  EXPECT_TRUE(wxtest::WaitUntil([&] { return BoxIsUp(window, Box::About); }))
      << "F1 did not reach the dialog: " << Where(window);
  wxtest::PressKey(window, WXK_RETURN);
  EXPECT_TRUE(wxtest::WaitUntil([&] { return !BoxIsUp(window, Box::About); }));
}

class BoxFocus : public testing::TestWithParam<Box> {};

TEST_P(BoxFocus, TheDialogHasTheKeyboardBackWhenABoxCloses) {
  // DOWNLOAD can be pressed, but the user has moved to EXIT: that is where
  // the focus must come back to.
  OnTheDialog(IDC_EXIT, [&](gui::WxWindow& window) {
    std::atomic<bool> returned{false};
    std::thread worker;
    if (GetParam() == Box::Message) {
      worker = std::thread([&] {
        window.MessageBox("Updating OK\r\n", ui::MessageIcon::Warning);
        returned = true;
      });
    } else if (GetParam() == Box::Question) {
      worker = std::thread([&] {
        window.AskYesNo("Exit anyway?");
        returned = true;
      });
    } else {
      wxtest::PressKey(window, WXK_F1);
    }
    ASSERT_NO_FATAL_FAILURE(CloseWithEnter(window, GetParam()));
    if (worker.joinable()) worker.join();
    if (GetParam() != Box::About) {
      EXPECT_TRUE(returned);
    }

    EXPECT_TRUE(wxtest::WaitUntil([&] { return FocusIsOn(window, IDC_EXIT); }))
        << "the focus did not come back to EXIT: " << Where(window);
    ExpectF1Works(window);
    EXPECT_TRUE(wxtest::WaitUntil([&] { return FocusIsOn(window, IDC_EXIT); }));
  });
}

// The end of a transfer: DOWNLOAD, which had the focus, was disabled by its own
// click; the worker's last box closes and DOWNLOAD comes back. The keyboard
// must reach the dialog without a click.
TEST(BoxFocus, TheKeyboardWorksAfterTheLastBoxOfATransfer) {
  OnTheDialog(IDC_DOWNLOAD, [&](gui::WxWindow& window) {
    window.EnableControl(IDC_DOWNLOAD, false);
    std::thread worker([&] {
      window.MessageBox("Updating OK\r\n", ui::MessageIcon::Warning);
      window.EnableControl(IDC_DOWNLOAD, true);
    });
    ASSERT_NO_FATAL_FAILURE(CloseWithEnter(window, Box::Message));
    worker.join();
    ExpectF1Works(window);
  });
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxFocus, testing::Values(Box::Message, Box::Question, Box::About),
                         [](const testing::TestParamInfo<Box>& info) {
                           return info.param == Box::Message    ? "MessageBox"
                                  : info.param == Box::Question ? "Question"
                                                                : "AboutBox";
                         });

}  // namespace
