// The keyboard filter in the real window, with real key presses: Escape never
// closes the window, Enter never presses a button, Enter in the Serial Number
// field runs INPUT. After each key a marker key is pressed; events arrive in
// order, so once the marker is seen anything the key caused has been seen too.
#include <gtest/gtest.h>

#include <ostream>

#include <wx/defs.h>
#include <wx/textctrl.h>

#include "RecordingEvents.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/gui/MainDialog.h"

namespace {

using Key = ui::DialogEvents::Key;

struct KeyCase {
  const char* name;
  int focus;
  int keyCode;
  Key key;
  bool runsInput;
  int commandExpected;  // 0: no button may be pressed
};

const KeyCase kCases[] = {
    {"EnterInSerialNumberRunsInput", IDC_SERIAL_NUMBER, WXK_RETURN, Key::Enter, true, 0},
    {"EnterOnDownloadPressesNothing", IDC_DOWNLOAD, WXK_RETURN, Key::Enter, false, 0},
    {"EnterOnExitPressesNothing", IDC_EXIT, WXK_RETURN, Key::Enter, false, 0},
    {"EscapeInSerialNumberClosesNothing", IDC_SERIAL_NUMBER, WXK_ESCAPE, Key::Escape, false, 0},
    {"EscapeOnExitClosesNothing", IDC_EXIT, WXK_ESCAPE, Key::Escape, false, 0},
    // Keys the filter lets through still work: space presses the focused button.
    {"SpaceOnDownloadPressesIt", IDC_DOWNLOAD, WXK_SPACE, Key::Other, false, IDC_DOWNLOAD},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyboardFilter : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyboardFilter, KeyReachesTheFilterFirst) {
  const KeyCase& c = GetParam();
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    window.EnableControl(c.focus, true);
    ASSERT_TRUE(wxtest::FocusControl(window, c.focus));
    events.Clear();

    wxtest::PressKey(window, c.keyCode);
    wxtest::PressKey(window, WXK_F2);  // the marker
    ASSERT_TRUE(events.WaitFor([](const wxtest::Recorded& r) { return r.what == "key" && r.key == Key::Other; },
                               std::chrono::seconds(20)));
    if (c.key == Key::Other) {
      // The space itself and the marker are both "other" keys: wait for the click.
      ASSERT_TRUE(
          events.WaitFor([&](const wxtest::Recorded& r) { return r.what == "command"; }, std::chrono::seconds(20)));
    }

    std::vector<wxtest::Recorded> seen = events.Events();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().what, "key");
    EXPECT_EQ(seen.front().key, c.key);
    EXPECT_EQ(seen.front().id, c.focus);
    EXPECT_EQ(events.Count("input", IDC_SERIAL_NUMBER), c.runsInput ? 1 : 0);
    for (int id : {IDC_DOWNLOAD, IDC_EXIT, IDC_INPUT})
      EXPECT_EQ(events.Count("command", id), id == c.commandExpected ? 1 : 0) << "button " << id;
    EXPECT_EQ(events.Count("close", 0), 0);
    bool shown = false;
    window.CallOnWindowThread([&] { shown = window.Dialog().IsShown() && window.Dialog().IsModal(); });
    EXPECT_TRUE(shown);
  });
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardFilter, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Typing in the Serial Number field is an edit change; setting its text from
// the dialog logic is not. The field takes no more than its limit.
TEST(SerialNumberField, TypingIsAnEditChangeAndKeepsToTheLimit) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    window.EnableControl(IDC_SERIAL_NUMBER, true);
    window.SetTextLimit(IDC_SERIAL_NUMBER, 5);
    window.SetControlText(IDC_SERIAL_NUMBER, "999");
    EXPECT_EQ(window.GetControlText(IDC_SERIAL_NUMBER), "999");
    EXPECT_EQ(events.Count("edit", IDC_SERIAL_NUMBER), 0);
    window.SetControlText(IDC_SERIAL_NUMBER, "");

    ASSERT_TRUE(wxtest::FocusControl(window, IDC_SERIAL_NUMBER));
    wxtest::TypeText(window, "1234567");
    EXPECT_TRUE(wxtest::WaitUntil([&] { return events.Count("key", IDC_SERIAL_NUMBER) >= 7; }));
    wxtest::PressKey(window, WXK_F2);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return events.Count("key", IDC_SERIAL_NUMBER) >= 8; }));
    EXPECT_EQ(window.GetControlText(IDC_SERIAL_NUMBER), "12345");
    EXPECT_EQ(events.Count("edit", IDC_SERIAL_NUMBER), 5);
  });
}

}  // namespace
