#include "app/console/Autopilot.h"

#include "app/ControlIds.h"
#include "app/DeviceState.h"
#include "app/Options.h"
#include "platform/log.h"

namespace {

bool IsDownloadFailure(const std::string& text) {
  return text == "No internet connection" || text == "Internet is not connect !!" || text == "Web server error";
}

bool IsTransferFailure(const std::string& text) {
  return text == "Updating Fail" || text == "File is not correct" ||
         text == "Failed To Upload Data.Please Retry" || text == "Failed To Upload Data. Please Retry";
}

}  // namespace

Autopilot::Autopilot(ui::ConsoleWindow& window, std::string serial, std::chrono::seconds wait)
    : m_window(window),
      m_serial(std::move(serial)),
      m_waitDeadline(std::chrono::steady_clock::now() + wait),
      m_waitForever(wait.count() == 0) {}

void Autopilot::OnText(int id, const std::string& text) {
  if (id == IDC_LOG && !text.empty()) m_detectorSeen = true;
  if (id == IDC_PROMPT && text == "Please input serial number") AnswerSerialPrompt();
}

void Autopilot::OnVisible(int id, bool visible) {
  if (id == IDC_INPUT && visible) AnswerSerialPrompt();
}

void Autopilot::AnswerSerialPrompt() {
  if (m_serialAnswered || !m_window.IsControlVisible(IDC_INPUT) || !m_window.IsControlEnabled(IDC_INPUT)) return;
  m_serialAnswered = true;
  if (m_serial.empty()) {
    Finish(ExitBadInput, "the detector has no serial number: give it one with --serial NNNNN");
    return;
  }
  m_window.Post([this] {
    m_window.TypeText(IDC_SERIAL_NUMBER, m_serial);
    m_window.Click(IDC_INPUT);
  });
}

void Autopilot::OnEnabled(int id, bool enabled) {
  if (id != IDC_DOWNLOAD || !enabled || m_downloadClicked || m_result) return;
  m_detectorSeen = true;
  // Counted as clicked only once the click has run: the idle check that follows
  // this tick must not take the update for already over.
  m_window.Post([this] {
    m_downloadClicked = m_window.Click(IDC_DOWNLOAD);
  });
}

void Autopilot::OnMessageBox(const std::string& text, ui::MessageIcon) {
  if (text == "Updating OK\r\n") {
    m_pending = ExitUpdated;
    m_pendingText = "Updating OK";
  } else if (IsDownloadFailure(text)) {
    m_pending = ExitDownloadFailed;
    m_pendingText = text;
  } else if (IsTransferFailure(text)) {
    m_pending = ExitTransferFailed;
    m_pendingText = text;
  }
}

void Autopilot::OnIdle() {
  if (m_result) return;
  // The window says nothing when a serial-number load fails; the console must
  // not wait for a DOWNLOAD that will never be enabled.
  if (m_serialAnswered && SerialNumberLoadState.load(std::memory_order_acquire) == SerialLoadFailed) {
    Finish(ExitTransferFailed, "the serial number could not be loaded into the detector");
    return;
  }
  // The worker's state changes follow its box; the run is over once the
  // update's display timers have stopped themselves.
  if (m_downloadClicked && !m_window.IsTimerRunning(LogTimer) && !m_window.IsTimerRunning(ProgressTimer)) {
    if (m_pending) {
      Finish(*m_pending, m_pendingText);
    } else if (DownloadState.load(std::memory_order_acquire) == 0) {
      Finish(ExitDownloadFailed, "the download stopped before the update files were in");
    }
    return;
  }
  if (!m_detectorSeen && !m_waitForever && std::chrono::steady_clock::now() >= m_waitDeadline)
    Finish(ExitNoDetector, "no detector found");
}

void Autopilot::Finish(int status, const std::string& text) {
  m_result = status;
  m_resultText = text;
  // Logged as soon as it is known: the shutdown that follows takes a while.
  logx::Info("update", "result: " + text);
  m_window.EndDialog();
}
