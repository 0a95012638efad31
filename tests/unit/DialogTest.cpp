// The dialog's data exchange, keyboard filter and timers on the console back end.
#include <gtest/gtest.h>

#include "app/BoxText.h"
#include "app/ControlIds.h"
#include "tests/support/DialogFixture.h"

namespace {

// Adds nothing to the shared fixture, which supplies dlg, window and boxes; it only gives these
// tests a suite name of their own.
class DialogExchange : public testsupport::DialogTest {};

TEST_F(DialogExchange, LimitsCapTheFieldsWhenWrittenAndFailWhenRead) {
  // Writing to the controls comes first, because the limits checked next are expected as a result
  // of this exchange.
  dlg.UpdateData(false);
  EXPECT_EQ(window.ControlState(IDC_SERIAL_NUMBER).limit, kSerialNumberLimit);
  EXPECT_EQ(window.ControlState(IDC_RELEASE_DATE).limit, kReleaseDateLimit);

  // The user cannot type past the cap...
  window.TypeText(IDC_SERIAL_NUMBER, "1234567");
  // Seven digits were typed and five stay. The member follows the typing with no UpdateData call
  // here.
  EXPECT_EQ(window.GetControlText(IDC_SERIAL_NUMBER), "12345");
  EXPECT_EQ(dlg.m_strSerialNumber, "12345");

  // ...and a longer text that reaches a field anyway fails the exchange with the
  // framework's message, leaving the member as it was.
  struct Case {
    int id;
    std::string text;
    std::string message;
  } cases[] = {{IDC_SERIAL_NUMBER, "123456", "Please enter no more than 5 characters."},
               {IDC_RELEASE_DATE, "2026-12-15X", "Please enter no more than 10 characters."}};
  for (const auto& c : cases) {
    // Emptied for each case, so that the count of one message below belongs to this exchange
    // alone.
    boxes.texts.clear();
    const std::string before = window.GetControlText(c.id);
    // Text set this way is not cut as typed text is, so 6 characters reach a field capped at 5,
    // and 11 one capped at 10.
    window.SetControlText(c.id, c.text);
    EXPECT_FALSE(dlg.UpdateData(true)) << c.text;
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], c.message);
    // The old text goes back before the next case. Left at "123456", the serial number would still
    // be over its limit while the release date is tested.
    window.SetControlText(c.id, before);
  }
  EXPECT_EQ(dlg.m_strSerialNumber, "12345");
  EXPECT_EQ(dlg.m_strReleaseDate, "");

  // Exactly 10 characters, the longest text that passes.
  window.SetControlText(IDC_RELEASE_DATE, "2026-12-15");
  EXPECT_TRUE(dlg.UpdateData(true));
  EXPECT_EQ(dlg.m_strReleaseDate, "2026-12-15");
}

TEST_F(DialogExchange, EscapeAndEnterNeverCloseOrPressAButton) {
  using Key = ui::DialogEvents::Key;
  // True means the key is used up here. Enter is tried with the focus on both buttons, and the
  // checks below show that neither the exit nor a download was started.
  EXPECT_TRUE(dlg.PreTranslateKey(Key::Escape, IDC_EXIT));
  EXPECT_TRUE(dlg.PreTranslateKey(Key::Enter, IDC_DOWNLOAD));
  EXPECT_TRUE(dlg.PreTranslateKey(Key::Enter, IDC_EXIT));
  EXPECT_FALSE(dlg.PreTranslateKey(Key::Other, IDC_SERIAL_NUMBER));
  EXPECT_FALSE(window.Ended());
  EXPECT_EQ(DownloadState.load(), 0);
}

TEST_F(DialogExchange, InitialisationSetsTheStartUpState) {
  // Values a past run could leave behind. Without them the checks for zero and empty text could
  // pass even if OnInitDialog reset nothing.
  DetectorConnected = 1;
  LinkKind = 2;
  SetTextBuffer(DetectorModel, DetectorModelSize, "KorvexArc");
  DownloadState = 3;
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.m_strPortSpeed, "40000000");
  EXPECT_EQ(DetectorConnected.load(), 0);
  EXPECT_EQ(LinkKind.load(), 0);
  EXPECT_EQ(DownloadState.load(), 0);
  EXPECT_STREQ(DetectorModel, "");
  EXPECT_FALSE(window.IsControlEnabled(IDC_DOWNLOAD));
  EXPECT_FALSE(window.IsControlEnabled(IDC_SERIAL_NUMBER));
  EXPECT_FALSE(window.IsControlVisible(IDC_INPUT));
  EXPECT_TRUE(window.IsTimerRunning(PollTimer));
  EXPECT_EQ(window.TimerPeriod(PollTimer), 1000);
  EXPECT_FALSE(window.IsTimerRunning(BlinkTimer));
  EXPECT_EQ(Is64BitWindows.load(), sizeof(void*) == 8 && __x86_64__ ? 1 : 0);
}

class DialogTimers : public testsupport::DialogTest {};

TEST_F(DialogTimers, DisplayTimersStopThemselvesAfterOneLastRefresh) {
  // Both states end the display timers, but the log differs: after 3 it still shows the firmware
  // line with OK, after 0 only the connection line and the rule.
  for (uint8_t endState : {uint8_t{0}, uint8_t{3}}) {
    DetectorConnected = 1;
    SetTextBuffer(DetectorModel, DetectorModelSize, "KorvexSol");
    window.StartTimer(ProgressTimer, 100);
    window.StartTimer(LogTimer, 100);
    DownloadState = 2;
    TransferFileIndex = 1;
    ProgressPercent = 40;
    dlg.OnTimer(ProgressTimer);
    dlg.OnTimer(LogTimer);
    EXPECT_TRUE(window.IsTimerRunning(ProgressTimer));
    EXPECT_TRUE(window.IsTimerRunning(LogTimer));
    EXPECT_EQ(window.ProgressPos(), 40);

    // The state changes between ticks, so the next tick is the first to see the end. It has to
    // refresh before it stops its timer, or the bar would stay at 40.
    DownloadState = endState;
    TransferFileIndex = 4;
    ProgressPercent = 100;
    dlg.OnTimer(ProgressTimer);
    dlg.OnTimer(LogTimer);
    EXPECT_FALSE(window.IsTimerRunning(ProgressTimer));
    EXPECT_FALSE(window.IsTimerRunning(LogTimer));
    // The tick that saw the end still showed the final state.
    EXPECT_EQ(window.ProgressPos(), 100);
    const std::string log = window.GetControlText(IDC_LOG);
    if (endState == 3) EXPECT_NE(log.find("Firmware file is updating.....................OK"), std::string::npos);
    else EXPECT_EQ(log, "Detector is connected.\r\n" + std::string(83, '-') + "\r\n");
  }
}

TEST_F(DialogTimers, BlinkAlternatesEveryTickAndReplacesOtherText) {
  const std::string prompt = "Please disconnect and then reconnect the unit";
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    dlg.OnTimer(BlinkTimer);
    seen.push_back(window.GetControlText(IDC_PROMPT));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{prompt, "", prompt, ""}));
  // The last of the four ticks left the prompt empty, so a plain alternation would show the
  // reconnect text next. The tick clears this text instead: what it shows depends on the text it
  // finds, not on a count of ticks.
  dlg.m_strPrompt = "Please input serial number";
  dlg.OnTimer(BlinkTimer);
  EXPECT_EQ(window.GetControlText(IDC_PROMPT), "");
}

TEST_F(DialogTimers, SerialLoadedTimerEnablesDownloadOnce) {
  dlg.m_strPrompt = "Please input serial number";
  window.StartTimer(SerialLoadedTimer, 100);
  // Here the timer runs in the window's own loop instead of being called directly. The wait ends
  // when the handler stops its timer, and fails after five seconds.
  ASSERT_TRUE(window.RunUntil([&] { return !window.IsTimerRunning(SerialLoadedTimer); }, std::chrono::seconds(5)));
  EXPECT_TRUE(window.IsControlEnabled(IDC_DOWNLOAD));
  EXPECT_EQ(window.GetControlText(IDC_PROMPT), "");
}

TEST_F(DialogTimers, CheckBoxFlipsItsMemberAndEnablesItsControls) {
  dlg.OnCommand(IDC_CHECK_VOICE);
  EXPECT_EQ(dlg.m_bVoice, 1);
  EXPECT_EQ(VoiceSelected.load(), 1);
  EXPECT_TRUE(window.IsControlEnabled(IDC_VOICE_PATH));
  EXPECT_TRUE(window.IsControlEnabled(IDC_VOICE_PICK));
  dlg.OnCommand(IDC_CHECK_VOICE);
  EXPECT_EQ(dlg.m_bVoice, 0);
  EXPECT_EQ(VoiceSelected.load(), 0);
  EXPECT_FALSE(window.IsControlEnabled(IDC_VOICE_PATH));
  // Two clicks on the voice box leave the firmware member alone.
  EXPECT_EQ(dlg.m_bFirmware, 0);
}

TEST_F(DialogTimers, ExitEndsTheModalRun) {
  dlg.OnCommand(IDC_EXIT);
  EXPECT_TRUE(window.Ended());
}

// Both windows show a box's text without the line breaks that end it, and keep
// the ones inside it.
TEST(BoxText, TrailingLineBreaksAreNotShown) {
  // The whole run of trailing breaks goes, not just one pair: "\n\r\n" is removed completely, and
  // a text of breaks alone becomes empty.
  const std::pair<std::string, std::string> cases[] = {
      {"Updating OK\r\n", "Updating OK"},
      {"Updating Fail\n\r\n", "Updating Fail"},
      {"line one\r\nline two\r\n", "line one\r\nline two"},
      {"File is not correct", "File is not correct"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(BoxTextAsShown(given), shown) << given;
}

}  // namespace
