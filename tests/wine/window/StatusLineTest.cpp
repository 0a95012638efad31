// The status line of template 102: a static text under the status log that
// the dialog logic sets, inside the dialog and over no other control.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "app/ControlIds.h"
#include "app/win32/Win32Window.h"
#include "tests/wine/window/WindowRun.h"

namespace {

// A failed ASSERT inside the lambda returns only from the lambda, so RunWindow still closes the
// window and the test ends.
TEST(StatusLine, ShownUnderTheLogOverNothingWithTheTextSet) {
  win32ui::Win32Window window(GetModuleHandleA(nullptr));
  windowtest::RunWindow(window, [&] {
    HWND dialog = window.Handle();
    HWND line = GetDlgItem(dialog, IDC_STATUS_LINE);
    ASSERT_NE(line, nullptr) << "the template has no status line";
    char name[16] = {};
    GetClassNameA(line, name, sizeof name);
    EXPECT_STREQ(name, "Static");
    EXPECT_TRUE(IsWindowVisible(line));

    const std::string text = "Last update failed: the detector stopped answering at block 12 of the voice file.";
    window.SetControlText(IDC_STATUS_LINE, text);
    EXPECT_EQ(window.GetControlText(IDC_STATUS_LINE), text);
    // Read from the control itself as well, so the text is shown to have reached it whatever
    // GetControlText relies on.
    EXPECT_EQ(windowtest::WindowTextOf(line), text);

    RECT client{};
    GetClientRect(dialog, &client);
    RECT own{};
    GetWindowRect(line, &own);
    // GetWindowRect gives screen coordinates. The rectangle is converted as two points so that it
    // can be compared with the dialog's client area, which starts at 0,0.
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&own), 2);
    EXPECT_TRUE(own.left >= client.left && own.top >= client.top && own.right <= client.right &&
                own.bottom <= client.bottom)
        << "the line reaches out of the dialog";
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (c == line || !IsWindowVisible(c)) continue;
      RECT other{};
      GetWindowRect(c, &other);
      MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&other), 2);
      RECT both{};
      // Right and bottom edges are exclusive: a control ending at y = 200 and a line starting at y
      // = 200 touch without intersecting.
      EXPECT_FALSE(IntersectRect(&both, &own, &other))
          << "the line covers control " << GetDlgCtrlID(c) << " \"" << windowtest::WindowTextOf(c) << "\"";
    }
  });
}

}  // namespace
