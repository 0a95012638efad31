// The wxApp lives for the whole test process; every test builds its own window.
#include "WxTestHarness.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "PrivateDisplay.h"
#include "app/ControlIds.h"
#include "app/gui/MainDialog.h"
#include "app/gui/MessageBox.h"

namespace wxtest {
namespace {

// The test framework calls SetUp once before the first test and TearDown once after the last, so
// all tests share one display and one wxApp.
class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static char name[] = "korvex_window_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    std::string error;
    ASSERT_TRUE(m_display.Start(error)) << error;
    // The app is set before wxEntryStart so that the toolkit uses it instead of creating its own;
    // wxEntryCleanup deletes it.
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "the toolkit cannot open the private Xvfb display";
    ASSERT_TRUE(wxTheApp->CallOnInit());
    // The PNG handler is needed to load the screenshots.
    wxInitAllImageHandlers();
  }
  void TearDown() override {
    // The app is null if the display failed to start. The display stops last, because the toolkit
    // stays connected to it until its clean-up.
    if (wxTheApp) wxTheApp->OnExit();
    wxEntryCleanup();
    m_display.Stop();
  }

 private:
  PrivateDisplay m_display;
};

// Registered during static initialisation, before the tests run; the framework takes ownership of
// the object.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

// A failed ASSERT inside driver returns only from driver, so EndDialog still runs and the test
// does not hang. The join has to come after RunModal: the driver's calls need the GUI thread's
// event loop to be answered.
void RunWithDriver(gui::WxWindow& window, ui::DialogEvents& events, const std::function<void()>& driver) {
  std::thread thread([&] {
    driver();
    window.EndDialog();
  });
  window.RunModal(events);
  thread.join();
}

// The condition is tested before the clock, so it gets at least one try even with a deadline of
// zero. A slow pred is not interrupted.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Looks once and does not wait. A look that fails raises the dialog, so callers poll this until a
// later look succeeds. A refused call leaves the answer false.
bool DialogIsUp(gui::WxWindow& window) {
  bool up = false;
  window.CallOnWindowThread([&] {
    gui::MainDialog& dialog = window.Dialog();
    up = dialog.IsShownOnScreen() && dialog.IsActive();
    if (!up) dialog.Raise();  // without a window manager this hands the dialog the X focus
  });
  return up;
}

// Focus may arrive only after later events, so one pass asks for it and a later one confirms it.
// An unknown id keeps failing until the deadline.
bool FocusControl(gui::WxWindow& window, int id) {
  return WaitUntil([&] {
    bool focused = false;
    window.CallOnWindowThread([&] {
      wxWindow* control = window.Control(id);
      focused = control && wxWindow::FindFocus() == control;
      if (!focused && control) control->SetFocus();
    });
    return focused;
  });
}

// The key goes to whatever holds the keyboard focus, which may be a box over the dialog; window
// only supplies the GUI thread.
void PressKey(gui::WxWindow& window, int keyCode) {
  window.CallOnWindowThread([&] {
    wxUIActionSimulator sim;
    sim.Char(keyCode);
  });
}

void TypeText(gui::WxWindow& window, const std::string& text) {
  window.CallOnWindowThread([&] {
    wxUIActionSimulator sim;
    sim.Text(text.c_str());
  });
}

void ClickControl(gui::WxWindow& window, int id) {
  window.CallOnWindowThread([&] {
    wxWindow* control = window.Control(id);
    if (!control) return;
    wxUIActionSimulator sim;
    // The click lands where the pointer is, so the move comes first. A control at (100, 50) of
    // size 80 by 24 is clicked at (140, 62).
    sim.MouseMove(control->GetScreenRect().GetPosition() + control->GetSize() / 2);
    sim.MouseClick();
  });
}

bool ScreenPixelIsBlack(int x, int y) {
  wxScreenDC screen;
  wxBitmap bitmap(1, 1);
  wxMemoryDC memory(bitmap);
  memory.Blit(0, 0, 1, 1, &screen, x, y);
  // The bitmap must be released from the memory DC before it is converted.
  memory.SelectObject(wxNullBitmap);
  wxImage image = bitmap.ConvertToImage();
  return image.GetRed(0, 0) == 0 && image.GetGreen(0, 0) == 0 && image.GetBlue(0, 0) == 0;
}

wxImage GrabScreen(const wxRect& area) {
  // From the X server itself: what the toolkit reads back of the screen may lag behind.
  const std::string file = testing::TempDir() + "korvex-grab-" + std::to_string(getpid()) + ".png";
  wxImage screen;
  if (!SaveScreenshot(file) || !screen.LoadFile(file, wxBITMAP_TYPE_PNG)) return wxImage();
  std::remove(file.c_str());
  // GetSubImage needs a rectangle inside the image, so the area is clipped first: (1000, 700) with
  // size 100 by 100 on a 1024 by 768 screen becomes 24 by 68.
  const wxRect part = area.Intersect(wxRect(0, 0, screen.GetWidth(), screen.GetHeight()));
  return part.IsEmpty() ? wxImage() : screen.GetSubImage(part);
}

// Read from the toolkit's own GTK, already loaded: a box need not be a window
// that wxWidgets lists.
std::string OtherShownWindowCaption(gui::WxWindow& window) {
  // Mirrors the layout of GLib's GList; the order of the fields must stay as it is.
  struct List {
    void* data;
    List* next;
    List* prev;
  };
  using Toplevels = List* (*)();
  using FreeList = void (*)(List*);
  using Visible = int (*)(void*);
  using Title = const char* (*)(void*);
  static auto toplevels = reinterpret_cast<Toplevels>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
  static auto freeList = reinterpret_cast<FreeList>(dlsym(RTLD_DEFAULT, "g_list_free"));
  static auto visible = reinterpret_cast<Visible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_visible"));
  static auto title = reinterpret_cast<Title>(dlsym(RTLD_DEFAULT, "gtk_window_get_title"));
  if (!toplevels || !freeList || !visible || !title) return "(GTK not found)";
  std::string caption;
  List* all = toplevels();
  for (List* w = all; w; w = w->next) {
    // The main dialog and hidden windows are passed over. If several others have a title, the last
    // one in the list wins.
    if (w->data == window.Dialog().GetHandle() || !visible(w->data)) continue;
    const char* t = title(w->data);
    if (t && *t) caption = t;
  }
  // Frees only the list, not the windows in it.
  freeList(all);
  return caption;
}

wxDialog* FindShownBox(const std::string& part, std::string* text) {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* box = dynamic_cast<wxDialog*>(w);
    if (!box || !box->IsShown() || box->GetTitle() != kMessageBoxCaption) continue;
    for (wxWindow* child : box->GetChildren()) {
      auto* label = dynamic_cast<wxStaticText*>(child);
      if (!label || label->GetName() == gui::kBoxReasonName) continue;
      const std::string shown = label->GetLabel().ToStdString();
      if (shown.find(part) == std::string::npos) continue;
      if (text) *text = shown;
      return box;
    }
  }
  return nullptr;
}

std::string BoxSecondaryText(wxDialog& box) {
  for (wxWindow* child : box.GetChildren())
    if (auto* label = dynamic_cast<wxStaticText*>(child); label && label->GetName() == gui::kBoxReasonName)
      return label->GetLabel().ToStdString();
  return "";
}

bool SaveScreenshot(const std::string& path) {
  // The quotes let the shell take a path with spaces as one word; the path itself must not contain
  // a single quote.
  const std::string command = "import -window root '" + path + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace wxtest
