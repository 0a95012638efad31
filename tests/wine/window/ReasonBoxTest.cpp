// A failure box with its reason, read through the box's window under Wine:
// Wine's task dialog is a "#32770" dialog whose main instruction and content
// are static controls (Windows draws them in a DirectUIHWND instead), and the
// plain box's text is its static control too.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/win32/ReasonBox.h"
#include "app/win32/Win32Window.h"
#include "tests/wine/window/WindowRun.h"

namespace {

using windowtest::BoxWords;
using windowtest::FindBox;
using windowtest::ReadBox;
using windowtest::WaitUntil;

struct BoxCase {
  const char* name;
  const char* text;
  ui::MessageIcon icon;
  const char* reason;
  bool taskDialog;  // false: as where comctl32 has no task dialog
  std::vector<std::string> shown;
};

const char* const kReason =
    "The detector stopped answering at block 12 of the voice file: connect it again and press DOWNLOAD.";

const BoxCase kCases[] = {
    {"reason under the text", "Updating Fail\r\n", ui::MessageIcon::Warning, kReason, true, {"Updating Fail", kReason}},
    {"no reason: the box as it was", "Web server error", ui::MessageIcon::Warning, "", true, {"Web server error"}},
    {"no icon stays none",
     "File is not correct",
     ui::MessageIcon::None,
     "The file is not a detector file.",
     true,
     {"File is not correct", "The file is not a detector file."}},
    {"the server's own words",
     "Web server error",
     ui::MessageIcon::Information,
     "The server answered \xe2\x80\x9c"
     "404 Not Found\xe2\x80\x9d.",
     true,
     {"Web server error",
      "The server answered \xe2\x80\x9c"
      "404 Not Found\xe2\x80\x9d."}},
    {"without a task dialog",
     "Updating Fail\r\n",
     ui::MessageIcon::Warning,
     kReason,
     false,
     {std::string("Updating Fail\n\n") + kReason}},
};

TEST(ReasonBox, MainTextThenTheReasonCaptionedUpdaterWithTheBoxsIcon) {
  win32ui::Win32Window window(GetModuleHandleA(nullptr));
  const DWORD windowThread = GetCurrentThreadId();
  windowtest::RunWindow(window, [&] {
    for (const BoxCase& c : kCases) {
      SCOPED_TRACE(c.name);
      std::thread asker([&] {
        if (c.taskDialog) {
          window.MessageBox(c.text, c.icon, c.reason);
        } else {
          window.CallOnWindowThread(
              [&] { win32ui::ShowReasonBox(window.Handle(), c.text, c.icon, c.reason, nullptr); });
        }
      });
      HWND box = nullptr;
      EXPECT_TRUE(WaitUntil([&] { return (box = FindBox(windowThread)) != nullptr; })) << "no box came up";
      if (box) {
        const BoxWords words = ReadBox(box);
        EXPECT_EQ(words.texts, c.shown);
        EXPECT_EQ(words.icon, c.icon != ui::MessageIcon::None);
        EXPECT_EQ(GetWindow(box, GW_OWNER), window.Handle()) << "the box is not the window's";
        PostMessageA(box, WM_COMMAND, IDOK, 0);
      }
      asker.join();  // OK closed it
    }
  });
}

}  // namespace
