// A serial number pasted into the native window's Serial Number field: the
// text goes on the system clipboard as Unicode text and the field gets
// WM_PASTE, as Ctrl+V, Shift+Insert and the context menu's Paste send it. The
// five digits are taken from around blanks, line breaks and words (the field's
// 5-character limit would cut the paste short); any other text gets the
// bad-number warning and leaves the field as it was.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/win32/Win32Window.h"
#include "core/DeviceState.h"

namespace {

constexpr const char *kWarning = "Warning : Serial number must be 5 digits";

struct PasteCase {
  const wchar_t *pasted;
  const char *taken;  // null: refused with the warning
};

const PasteCase kCases[] = {
    {L" 54321\n", "54321"},   {L"\t54321\r\n", "54321"},
    {L"SN 54321 x", "54321"}, {L"Serial number: 54321 (label)\r\n", "54321"},
    {L"54321", "54321"},      {L"\u00a0\u2116 54321", "54321"},  // words beyond ASCII around the number
    {L"5432", nullptr},       {L"543210", nullptr},
    {L"12 345", nullptr},     {L"SN 54321, batch 7", nullptr},
};

bool WaitUntil(const std::function<bool()> &done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Puts a text on the clipboard as CF_UNICODETEXT, the clipboard's owner none.
bool PutOnClipboard(const std::wstring &text) {
  bool opened = false;
  for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
    opened = OpenClipboard(nullptr);
    if (!opened) Sleep(20);
  }
  if (!opened) return false;
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool put = false;
  if (memory) {
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!put) GlobalFree(memory);
  }
  CloseClipboard();
  return put;
}

// The window thread's message box whose text is `text`, if one is shown.
HWND FindShownBox(DWORD thread, const char *text) {
  struct Search {
    const char *text;
    HWND found;
  } search{text, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND w, LPARAM param) -> BOOL {
        auto *s = reinterpret_cast<Search *>(param);
        char caption[64] = {};
        GetWindowTextA(w, caption, sizeof caption);
        if (!IsWindowVisible(w) || std::strcmp(caption, kMessageBoxCaption) != 0) return TRUE;
        // The box's words are in its static control 65535.
        char words[256] = {};
        GetDlgItemTextA(w, 0xFFFF, words, sizeof words);
        if (s->text && std::strstr(words, s->text) == nullptr) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(SerialNumberPaste, FiveDigitsAreTakenAnythingElseIsRefusedAloud) {
  ResetDeviceStateForTest();
  UpdaterConfig config;
  config.port = "COM250";  // no detector, no drives looked for
  config.configServerUrl = "https://127.0.0.1:1";
  win32ui::Win32Window window(GetModuleHandleA(nullptr));
  CserialDlg dlg(window, config);
  const DWORD windowThread = GetCurrentThreadId();

  std::thread driver([&] {
    const bool up = WaitUntil([&] { return window.Handle() && IsWindowVisible(window.Handle()); });
    EXPECT_TRUE(up) << "the window did not appear";
    if (up) {
      window.EnableControl(IDC_SERIAL_NUMBER,
                           true);  // as when the window asks for the number
      HWND field = GetDlgItem(window.Handle(), IDC_SERIAL_NUMBER);
      // WM_PASTE itself, and Ctrl+V as the field's own keyboard handling gets
      // it.
      const struct {
        const char *name;
        UINT message;
        WPARAM wParam;
      } kWays[] = {{"WM_PASTE", WM_PASTE, 0}, {"Ctrl+V", WM_CHAR, 0x16}};
      for (const auto &way : kWays) {
        for (const PasteCase &c : kCases) {
          SCOPED_TRACE(std::string(way.name) + ", case " + std::to_string(&c - kCases));
          window.CallOnWindowThread([&] {
            dlg.m_strSerialNumber.clear();
            dlg.UpdateData(false);
          });
          ASSERT_TRUE(PutOnClipboard(c.pasted));
          // Posted: a refusal's box holds the window's thread inside the paste.
          ASSERT_TRUE(PostMessageW(field, way.message, way.wParam, 0));
          if (c.taken) {
            EXPECT_TRUE(WaitUntil([&] { return window.GetControlText(IDC_SERIAL_NUMBER) == c.taken; }))
                << "the field holds \"" << window.GetControlText(IDC_SERIAL_NUMBER) << "\"";
            std::string member;
            window.CallOnWindowThread([&] { member = dlg.m_strSerialNumber; });
            EXPECT_EQ(member, c.taken);
            EXPECT_EQ(FindShownBox(windowThread, nullptr), nullptr) << "a box came up for a good number";
            continue;
          }
          HWND box = nullptr;
          EXPECT_TRUE(WaitUntil([&] { return (box = FindShownBox(windowThread, kWarning)) != nullptr; }))
              << "refused without a word; the field holds \"" << window.GetControlText(IDC_SERIAL_NUMBER) << "\"";
          if (!box) continue;
          // The box is up on the window's thread: the field is read from here.
          char held[32] = {};
          GetWindowTextA(field, held, sizeof held);
          EXPECT_STREQ(held, "");
          PostMessageA(box, WM_COMMAND, IDOK, 0);
          ASSERT_TRUE(WaitUntil([&] { return FindShownBox(windowThread, nullptr) == nullptr; }));
        }
      }
    }
    // Whatever box is left up is closed, then the window.
    if (HWND box = FindShownBox(windowThread, nullptr)) PostMessageA(box, WM_COMMAND, IDOK, 0);
    window.EndDialog();
  });
  window.RunModal(dlg);
  driver.join();
  dlg.Shutdown();
  ResetDeviceStateForTest();
}

}  // namespace
