// The end of an update noticed: the window flashes and shows a balloon only
// when it is not the foreground one, and gives the taskbar button the load's
// progress. The shell's part is recorded here, Wine's taskbar showing neither
// flashing nor progress; SystemShellTest.cpp takes the system's own calls.
#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/win32/DesktopShell.h"
#include "app/win32/Win32Window.h"
#include "tests/wine/window/WindowRun.h"

namespace {

// Log shared by the shell inside the window and the test's driver thread. Calls may be added on
// one thread and taken on another, hence the mutex.
struct Record {
  std::mutex mutex;
  std::vector<std::string> calls;
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  // Hands over the calls and leaves the list empty, so each check sees only what was recorded
  // since the previous Take().
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(calls);
  }
};

// Turns each shell call into one line of text, such as "notify icon Updater | Update failed: no
// answer at block 12", and answers true as if the shell had taken it.
class RecordingShell : public win32ui::DesktopShell {
 public:
  RecordingShell(std::shared_ptr<Record> record, HWND* window) : m_record(std::move(record)), m_window(window) {}
  void Flash(HWND w) override { m_record->Add(std::string("flash") + Whose(w)); }
  bool Notify(HWND w, HICON icon, const std::string& title, const std::string& text) override {
    m_record->Add("notify" + std::string(Whose(w)) + (icon ? " icon " : " no icon ") + title + " | " + text);
    return true;
  }
  bool ShowProgress(HWND w, Progress state, int percent) override {
    const char* name = state == Progress::None ? "none" : state == Progress::Normal ? "normal" : "error";
    // None is recorded without a percentage; the other states carry it, as in "progress error 70".
    m_record->Add("progress" + std::string(Whose(w)) + " " + name +
                  (state == Progress::None ? "" : " " + std::to_string(percent)));
    return true;
  }
  void Forget(HWND w) override { m_record->Add(std::string("forget") + Whose(w)); }

 private:
  // A null handle, or any call made before the test has filled in its handle, is marked as another
  // window and so fails the exact comparisons.
  const char* Whose(HWND w) const { return w && w == *m_window ? "" : " (another window)"; }
  std::shared_ptr<Record> m_record;
  // Points at the test's variable because the shell is built before the window has a handle. The
  // variable must outlive the window.
  HWND* m_window;
};

TEST(EndNoticed, FlashAndBalloonOnlyInTheBackgroundProgressOnTheTaskbarButton) {
  auto record = std::make_shared<Record>();
  HWND handle = nullptr;
  win32ui::Win32Window window(GetModuleHandleA(nullptr), std::make_unique<RecordingShell>(record, &handle));
  windowtest::RunWindow(window, [&] {
    handle = window.Handle();
    HWND other = nullptr;
    const struct {
      const char* name;
      bool foreground;
      std::vector<std::string> calls;
    } kAttention[] = {
        {"the window in front", true, {}},
        {"another window in front", false, {"flash", "notify icon Updater | Update failed: no answer at block 12"}},
    };  // the second leaves the other window in front
    for (const auto& c : kAttention) {
      SCOPED_TRACE(c.name);
      // A window belongs to the thread that creates it, and only that thread can destroy it, so
      // the other window is made and removed on the window's thread, whose message loop serves it.
      window.CallOnWindowThread([&] {
        if (c.foreground) {
          if (other) DestroyWindow(other);
          other = nullptr;
          SetForegroundWindow(handle);
        } else {
          other = CreateWindowExA(0, "STATIC", "another program", WS_POPUP | WS_VISIBLE, 0, 0, 200, 50, nullptr,
                                  nullptr, nullptr, nullptr);
          SetForegroundWindow(other);
        }
      });
      // Without this check, a desktop that refused the foreground change would make the expected
      // calls meaningless.
      ASSERT_EQ(GetForegroundWindow() == handle, c.foreground) << "the foreground could not be set";
      window.RequestAttention("Updater", "Update failed: no answer at block 12");
      EXPECT_EQ(record->Take(), c.calls);
    }
    // A click on the balloon (or on its icon) brings the window to the front.
    ASSERT_NE(GetForegroundWindow(), handle);
    // Posted rather than sent, so the handler runs later on the window's thread; the result has to
    // be waited for.
    PostMessageA(handle, win32ui::kNotifyIconMessage, 1, NIN_BALLOONUSERCLICK);
    EXPECT_TRUE(windowtest::WaitUntil([&] { return GetForegroundWindow() == handle; }))
        << "the balloon's click left the window behind";
    window.CallOnWindowThread([&] {
      if (other) DestroyWindow(other);
    });

    // A negative percentage clears the progress, and one above 100 is cut to 100: 130 is recorded
    // as "progress normal 100". A failure keeps its percentage and changes only the state.
    const struct {
      int percent;
      bool failed;
      const char* call;
    } kProgress[] = {{0, false, "progress normal 0"},
                     {40, false, "progress normal 40"},
                     {70, true, "progress error 70"},
                     {-1, false, "progress none"},
                     {130, false, "progress normal 100"}};
    for (const auto& c : kProgress) {
      window.SetTaskbarProgress(c.percent, c.failed);
      EXPECT_EQ(record->Take(), std::vector<std::string>{c.call}) << c.percent << (c.failed ? " failed" : "");
    }
  });
  // The window object still exists here, so "forget" must come from closing the window, not from
  // its destructor. The exact list also rules out a second "forget".
  EXPECT_EQ(record->Take(), std::vector<std::string>{"forget"}) << "the notification icon outlived the window";
}

}  // namespace
