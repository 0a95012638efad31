/*
 * Lets a test work a window that is running its modal loop. The window stays on the calling thread
 * while a second thread waits for it to show, runs the test's steps and then ends the dialog. The
 * other functions find a message box of that thread and read its words from its child controls.
 */
#include "tests/wine/window/WindowRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "app/ControlIds.h"

namespace windowtest {

bool WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more try after the deadline, so a condition met during the last sleep still counts.
  return done();
}

void RunWindow(win32ui::Win32Window& window, const std::function<void()>& drive) {
  QuietEvents events;
  // Taken before the driver starts, because inside it the call would give the driver's own id.
  const DWORD windowThread = GetCurrentThreadId();
  std::thread driver([&] {
    const bool up = WaitUntil([&] { return window.Handle() && IsWindowVisible(window.Handle()); });
    EXPECT_TRUE(up) << "the window did not appear";
    if (up) drive();
    // A box left open by a failed step would keep the window's thread in the box's own loop, so it
    // is answered before the dialog is ended.
    if (HWND box = FindBox(windowThread)) PostMessageA(box, WM_COMMAND, IDOK, 0);
    window.EndDialog();
  });
  window.RunModal(events);
  driver.join();
}

HWND FindBox(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(
      thread,
      [](HWND w, LPARAM param) -> BOOL {
        char name[16] = {};
        GetClassNameA(w, name, sizeof name);
        if (!IsWindowVisible(w) || std::strcmp(name, "#32770") != 0 || WindowTextOf(w) != kMessageBoxCaption)
          return TRUE;
        *reinterpret_cast<HWND*>(param) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string WindowTextOf(HWND w) {
  const int length = GetWindowTextLengthW(w);
  std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
  // Cut to the count actually copied, which drops the terminator and allows for a text that
  // changed after its length was asked.
  wide.resize(static_cast<size_t>(GetWindowTextW(w, wide.data(), length + 1)));
  if (wide.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
  return text;
}

BoxWords ReadBox(HWND box) {
  std::vector<std::pair<LONG, std::string>> placed;
  BoxWords words;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char name[16] = {};
    GetClassNameA(c, name, sizeof name);
    if (!IsWindowVisible(c) || lstrcmpiA(name, "Static") != 0) continue;
    // Icon controls set only the flag, and only when they really hold an icon; they never add a
    // text.
    if ((GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      words.icon = words.icon || SendMessageA(c, STM_GETICON, 0, 0) != 0;
      continue;
    }
    RECT r{};
    GetWindowRect(c, &r);
    if (std::string text = WindowTextOf(c); !text.empty()) placed.emplace_back(r.top, std::move(text));
  }
  // Child order need not follow the layout, so texts are sorted by their top edge; those at the
  // same height keep their child order.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& p : placed) words.texts.push_back(std::move(p.second));
  return words;
}

}  // namespace windowtest
