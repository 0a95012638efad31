// What a person meets in the window before any update, checked without eyes:
// the progress bar fills its template slot, five digits fit in the Serial
// Number field, and the focus stays on the controls a person can use (never on
// a read-only field, on EXIT or DOWNLOAD at start, in the Serial Number field
// once it opens for typing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include "RecordingEvents.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/gui/MainDialog.h"

extern "C" {
int gtk_widget_is_focus(void* widget);
int gtk_text_view_get_cursor_visible(void* textView);
}

namespace {

constexpr int kReadOnlyFields[] = {IDC_LOG, IDC_PROMPT, IDC_RELEASE_DATE};

// How far two colours lie apart, summed over the channels.
int Distance(const wxImage& image, int x, int y, const wxColour& c) {
  return std::abs(image.GetRed(x, y) - c.Red()) + std::abs(image.GetGreen(x, y) - c.Green()) +
         std::abs(image.GetBlue(x, y) - c.Blue());
}

// The rows of `column` drawn in something other than the dialog's background,
// from the first to the last.
int DrawnHeight(const wxImage& column, const wxColour& background) {
  int first = -1, last = -1;
  for (int y = 0; y < column.GetHeight(); ++y) {
    if (Distance(column, 0, y, background) <= 24) continue;
    if (first < 0) first = y;
    last = y;
  }
  return first < 0 ? 0 : last - first + 1;
}

TEST(ControlLooks, ProgressBarFillsItsTemplateSlot) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    window.SetProgressRange(0, 100);
    window.SetProgressPos(100);
    wxRect slot;
    window.CallOnWindowThread([&] { slot = window.Control(IDC_PROGRESS)->GetScreenRect(); });
    // The column through the bar's middle, within its slot; the gap between the
    // "Progress" label and the slot shows the dialog's background.
    const wxRect column(slot.x + slot.width / 2, slot.y, 1, slot.height);
    int height = 0;
    EXPECT_TRUE(wxtest::WaitUntil([&] {
      const wxImage around = wxtest::GrabScreen(wxRect(column.x, slot.y - 2, 1, slot.height + 2));
      if (!around.IsOk()) return false;
      height = DrawnHeight(around.GetSubImage(wxRect(0, 2, 1, slot.height)),
                           wxColour(around.GetRed(0, 0), around.GetGreen(0, 0), around.GetBlue(0, 0)));
      return height > 0;
    })) << "the bar is never drawn";
    EXPECT_NEAR(height, slot.height, 3) << "the bar takes " << height << " of its " << slot.height << " pixels";
  });
}

// The columns of an image that hold dark ink (text), from the first to the
// last, between rows `top` and `bottom`; 0 when there is none.
int InkWidth(const wxImage& image, int top, int bottom) {
  int first = -1, last = -1;
  for (int x = 0; x < image.GetWidth(); ++x) {
    for (int y = top; y < bottom; ++y) {
      if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) > 3 * 110) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// The ink width of `text` drawn whole in `font`, black on white.
int WholeTextInkWidth(const wxString& text, const wxFont& font) {
  wxBitmap bitmap(400, 100);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetFont(font);
  dc.SetTextForeground(*wxBLACK);
  dc.DrawText(text, 20, 20);
  dc.SelectObject(wxNullBitmap);
  return InkWidth(bitmap.ConvertToImage(), 0, 100);
}

// Read from the screen: five characters typed into the field show as wide as
// the same text drawn whole (a clipped text is narrower; the caret after it
// only adds). Letters pass the field's check as digits do, and capitals are
// wider than digits.
TEST(ControlLooks, FiveCharactersShowWholeInTheSerialNumberField) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    window.EnableControl(IDC_SERIAL_NUMBER, true);
    wxRect field;
    window.CallOnWindowThread([&] {
      wxWindow* f = window.Control(IDC_SERIAL_NUMBER);
      field = f->GetScreenRect();
      EXPECT_EQ(f->GetPosition(), window.Dialog().ConvertDialogToPixels(wxPoint(60, 7)));
      EXPECT_EQ(f->GetSize(), window.Dialog().ConvertDialogToPixels(wxSize(30, 12)))
          << "the field keeps its template rectangle";
    });
    for (const std::string text : {"88888", "ABCDE"}) {
      SCOPED_TRACE(text);
      window.SetControlText(IDC_SERIAL_NUMBER, "");
      ASSERT_TRUE(wxtest::FocusControl(window, IDC_SERIAL_NUMBER));
      wxtest::TypeText(window, text);
      ASSERT_TRUE(wxtest::WaitUntil([&] { return window.GetControlText(IDC_SERIAL_NUMBER) == text; }));
      int whole = 0, shown = 0;
      window.CallOnWindowThread([&] { whole = WholeTextInkWidth(text, window.Control(IDC_SERIAL_NUMBER)->GetFont()); });
      ASSERT_GT(whole, 0);
      // Drawn once the typing has been painted; the frame's top and bottom rows are left out.
      wxtest::WaitUntil(
          [&] {
            const wxImage image = wxtest::GrabScreen(field);
            shown = image.IsOk() ? InkWidth(image, 2, field.height - 2) : 0;
            return shown >= whole;
          },
          std::chrono::seconds(5));
      EXPECT_GE(shown, whole - 1) << "the field shows " << shown << " of the " << whole << " pixels of the text";
    }
  });
}

TEST(ControlLooks, ReadOnlyFieldsTakeNoFocusAndShowNoCaret) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    for (int id : kReadOnlyFields) {
      SCOPED_TRACE(id);
      window.CallOnWindowThread([&] {
        wxWindow* field = window.Control(id);
        EXPECT_FALSE(field->AcceptsFocus());
        EXPECT_FALSE(gtk_text_view_get_cursor_visible(field->GetConnectWidget()));
        // Asked for the focus, by the program, it does not take it.
        field->SetFocus();
        EXPECT_FALSE(gtk_widget_is_focus(field->GetConnectWidget()));
        EXPECT_NE(wxWindow::FindFocus(), field);
      });
      // Nor when the user clicks it: the click arrives, the focus stays on EXIT.
      ASSERT_TRUE(wxtest::FocusControl(window, IDC_EXIT));
      int clicks = 0;
      window.CallOnWindowThread([&] {
        window.Control(id)->Bind(wxEVT_LEFT_UP, [&clicks](wxMouseEvent& e) {
          ++clicks;
          e.Skip();
        });
      });
      wxtest::ClickControl(window, id);
      ASSERT_TRUE(wxtest::WaitUntil([&] {
        int seen = 0;
        window.CallOnWindowThread([&] { seen = clicks; });
        return seen > 0;
      }));
      window.CallOnWindowThread([&] {
        EXPECT_FALSE(gtk_widget_is_focus(window.Control(id)->GetConnectWidget()));
        EXPECT_EQ(wxWindow::FindFocus(), window.Control(IDC_EXIT));
      });
    }

    // Tab goes round the controls a person can use, and only those.
    window.EnableControl(IDC_DOWNLOAD, true);
    window.EnableControl(IDC_SERIAL_NUMBER, true);
    window.ShowControl(IDC_INPUT, true);
    window.EnableControl(IDC_INPUT, true);
    ASSERT_TRUE(wxtest::FocusControl(window, IDC_EXIT));
    std::vector<int> stops;
    int focused = IDC_EXIT;
    for (int i = 0; i < 6; ++i) {
      const int before = focused;
      wxtest::PressKey(window, WXK_TAB);
      ASSERT_TRUE(wxtest::WaitUntil([&] {
        window.CallOnWindowThread([&] {
          wxWindow* f = wxWindow::FindFocus();
          focused = f ? f->GetId() : 0;
        });
        return focused != before;
      })) << "Tab did not move the focus from "
          << before;
      stops.push_back(focused);
    }
    for (int stop : stops) {
      for (int id : kReadOnlyFields) EXPECT_NE(stop, id) << "Tab stopped on a read-only field";
    }
    for (int id : {IDC_DOWNLOAD, IDC_EXIT, IDC_SERIAL_NUMBER, IDC_INPUT})
      EXPECT_NE(std::find(stops.begin(), stops.end(), id), stops.end()) << "Tab never reached " << id;
  });
}

// Where the focus is once the window is up: on DOWNLOAD when it can be
// pressed, else on EXIT; in the Serial Number field once it opens for typing.
struct FocusCase {
  const char* name;
  bool downloadEnabled;
  int expected;
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class FirstFocus : public testing::TestWithParam<FocusCase> {};

TEST_P(FirstFocus, GoesWhereAPersonActsNext) {
  const FocusCase& c = GetParam();
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  window.EnableControl(IDC_DOWNLOAD, c.downloadEnabled);
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    int focused = 0;
    EXPECT_TRUE(wxtest::WaitUntil([&] {
      window.CallOnWindowThread([&] {
        wxWindow* f = wxWindow::FindFocus();
        focused = f ? f->GetId() : 0;
      });
      return focused == c.expected;
    })) << "the focus is on "
        << focused;

    // The prompt for the serial number opens the field: typing goes there.
    window.EnableControl(IDC_SERIAL_NUMBER, true);
    EXPECT_TRUE(wxtest::WaitUntil([&] {
      window.CallOnWindowThread([&] { focused = wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : 0; });
      return focused == IDC_SERIAL_NUMBER;
    })) << "the focus is on "
        << focused;
  });
}

INSTANTIATE_TEST_SUITE_P(Start, FirstFocus,
                         testing::Values(FocusCase{"OnExit", false, IDC_EXIT},
                                         FocusCase{"OnDownload", true, IDC_DOWNLOAD}),
                         [](const testing::TestParamInfo<FocusCase>& info) { return info.param.name; });

}  // namespace
