// The window's calls from worker threads: run on the GUI thread while the
// caller waits, refused once closing has begun; timers by id; the modal
// message box that blocks its caller while the timers keep ticking.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <wx/defs.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "RecordingEvents.h"
#include "WxTestHarness.h"
#include "app/ControlIds.h"
#include "app/gui/MainDialog.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

TEST(WindowThreads, CallsFromWorkersRunOnTheGuiThread) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  const std::thread::id gui = std::this_thread::get_id();
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_NE(std::this_thread::get_id(), gui);
    std::thread::id ranOn;
    EXPECT_TRUE(window.CallOnWindowThread([&] { ranOn = std::this_thread::get_id(); }));
    EXPECT_EQ(ranOn, gui);

    window.SetControlText(IDC_PROMPT, "Please input serial number");
    EXPECT_EQ(window.GetControlText(IDC_PROMPT), "Please input serial number");
    window.SetControlText(IDC_LOG, "line 1\r\nline 2\r\n");
    EXPECT_EQ(window.GetControlText(IDC_LOG), "line 1\nline 2\n");
    window.ShowControl(IDC_INPUT, true);
    window.EnableControl(IDC_INPUT, true);
    EXPECT_TRUE(window.IsControlVisible(IDC_INPUT));
    EXPECT_TRUE(window.IsControlEnabled(IDC_INPUT));
    window.SetCheck(IDC_CHECK_VOICE, true);
    EXPECT_TRUE(window.GetCheck(IDC_CHECK_VOICE));
    // The status log scrolls by lines though it shows no scroll bar: scrolled by
    // its line count right after its text was set, as the dialog does, it shows its end.
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
    window.CallOnWindowThread([&] {
      window.SetControlText(IDC_LOG, lines);
      window.ScrollLines(IDC_LOG, 61);
    });
    auto atEnd = [&] {
      bool end = false;
      window.CallOnWindowThread([&] {
        auto* log = window.Control(IDC_LOG);
        const int pos = log->GetScrollPos(wxVERTICAL), range = log->GetScrollRange(wxVERTICAL);
        end = range > log->GetClientSize().y && pos > 0 && pos + log->GetClientSize().y >= range;
      });
      return end;
    };
    EXPECT_TRUE(wxtest::WaitUntil(atEnd));
    window.SetProgressRange(0, 100);
    window.SetProgressPos(42);
    int pos = -1;
    window.CallOnWindowThread([&] { pos = dynamic_cast<wxGauge*>(window.Control(IDC_PROGRESS))->GetValue(); });
    EXPECT_EQ(pos, 42);
  });
}

TEST(WindowThreads, TimersTickByIdUntilStopped) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  const std::thread::id gui = std::this_thread::get_id();
  wxtest::RunWithDriver(window, events, [&] {
    window.StartTimer(PollTimer, 10);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return events.Count("timer", PollTimer) >= 3; }));
    window.StartTimer(PollTimer, 20);  // a restart, not a second timer
    EXPECT_TRUE(window.IsTimerRunning(PollTimer));
    window.StopTimer(PollTimer);
    EXPECT_FALSE(window.IsTimerRunning(PollTimer));
    const int stoppedAt = events.Count("timer", PollTimer);

    // Another timer ticking several times shows the stopped one has gone quiet.
    window.StartTimer(LogTimer, 10);
    ASSERT_TRUE(wxtest::WaitUntil([&] { return events.Count("timer", LogTimer) >= 5; }));
    EXPECT_EQ(events.Count("timer", PollTimer), stoppedAt);
    for (const auto& e : events.Events()) EXPECT_EQ(e.thread, gui);
  });
  EXPECT_FALSE(window.IsTimerRunning(LogTimer)) << "the timers end with the window";
}

TEST(WindowThreads, MessageBoxBlocksItsCallerWhileTimersTick) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    std::atomic<bool> returned{false};
    std::thread worker([&] {
      window.MessageBox("Download failed", ui::MessageIcon::Warning);
      returned = true;
    });
    std::string caption;
    EXPECT_TRUE(wxtest::WaitUntil([&] {
      window.CallOnWindowThread([&] { caption = wxtest::OtherShownWindowCaption(window); });
      return !caption.empty();
    }));
    EXPECT_EQ(caption, kMessageBoxCaption);

    window.StartTimer(ProgressTimer, 10);
    EXPECT_TRUE(wxtest::WaitUntil([&] { return events.Count("timer", ProgressTimer) >= 3; }));
    EXPECT_FALSE(returned) << "the caller must wait for the box to be closed";

    // The user closes the box with Enter on its OK button.
    wxtest::PressKey(window, WXK_RETURN);
    EXPECT_TRUE(wxtest::WaitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(events.Count("command", IDC_DOWNLOAD) + events.Count("command", IDC_EXIT), 0);
  });
}

// Boxes still open when the window closes, one over the other, are answered as
// Escape would answer them: no caller waits on a window that is going away.
TEST(WindowThreads, ClosingAnswersTheBoxesStillOpen) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  std::atomic<int> returned{0};
  std::atomic<bool> yes{true};
  std::thread first, second;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    first = std::thread([&] {
      window.MessageBox("Updating OK\r\n", ui::MessageIcon::Warning);
      ++returned;
    });
    ASSERT_TRUE(wxtest::WaitUntil([&] {
      std::string caption;
      window.CallOnWindowThread([&] { caption = wxtest::OtherShownWindowCaption(window); });
      return caption == kMessageBoxCaption;
    }));
    second = std::thread([&] {
      yes = window.AskYesNo("Exit anyway?");
      ++returned;
    });
    ASSERT_TRUE(wxtest::WaitUntil([&] {
      bool up = false;
      window.CallOnWindowThread([&] { up = wxtest::FindShownBox("Exit anyway?") != nullptr; });
      return up;
    }));
    window.EndDialog();
    EXPECT_TRUE(wxtest::WaitUntil([&] { return returned.load() == 2; })) << "a caller still waits on its box";
    EXPECT_FALSE(yes) << "a question closed this way answers No";
  });
  if (first.joinable()) first.join();
  if (second.joinable()) second.join();
  EXPECT_FALSE(window.Dialog().IsShown());
}

TEST(WindowThreads, ClosingRefusesNewCallsButFinishesTheRunningOne) {
  gui::WxWindow window;
  wxtest::RecordingEvents events;
  wxtest::RunWithDriver(window, events, [&] {
    ASSERT_TRUE(wxtest::WaitUntil([&] { return wxtest::DialogIsUp(window); }));
    window.StartTimer(PollTimer, 1000);
    bool finished = false;
    // This call ends the dialog itself: it began before closing and runs to its end.
    EXPECT_TRUE(window.CallOnWindowThread([&] {
      window.EndDialog();
      finished = true;
    }));
    EXPECT_TRUE(finished);

    bool ran = false;
    EXPECT_FALSE(window.CallOnWindowThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
    window.MessageBox("never shown", ui::MessageIcon::None);  // returns at once
    EXPECT_EQ(window.GetControlText(IDC_EXIT), "") << "refused: nothing is read";
  });
  EXPECT_FALSE(window.Dialog().IsShown());
  EXPECT_FALSE(window.IsTimerRunning(PollTimer));
}

}  // namespace
