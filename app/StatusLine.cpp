#include "app/StatusLine.h"

#include <algorithm>

#include "app/BoxText.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"

std::string StatusLineHint() {
  if (DetectorConnected.load() == 0) return kWaitingForDetectorHint;
  if (DownloadState.load(std::memory_order_acquire) != 0 ||
      SerialNumberLoadState.load(std::memory_order_acquire) != SerialLoadNone)
    return "";
  // A drive's label, or a detector without a number, leaves no digit first.
  const bool numberKnown = DetectorSerial[0] >= '0' && DetectorSerial[0] <= '9';
  // After a few replies without a number the prompt asks for one.
  const bool asking = LinkKind.load() == LinkDrive || SerialWaitCount.load() >= SerialPromptAfterReplies;
  return numberKnown || asking ? "" : kIdentifyingHint;
}

std::string UpdateEndLine(const std::string& boxText, const std::string& reason) {
  const std::string shown = BoxTextAsShown(boxText);
  return reason.empty() ? shown : shown + ": " + reason;
}

std::string NextStep(const std::string& reason) {
  if (reason.empty()) return "";
  if (DetectorConnected.load() == 0) return "Connect the detector again, then press DOWNLOAD.";
  if (SerialNumberLoadState.load(std::memory_order_acquire) == SerialLoadFailed)
    return "Connect the detector again and give it its serial number again.";
  if (LoadingBegan.load(std::memory_order_acquire))
    return "The detector is left partly loaded: keep it connected and press DOWNLOAD to load it again.";
  return "Nothing was sent to the detector: press DOWNLOAD to try again.";
}

void CserialDlg::RefreshStatusLine() {
  if (DetectorConnected.load() == 0) {
    // The detector went: its update's end is no longer news.
    m_lastUpdateEnd.clear();
    m_updateRunning.store(false);
  }
  const std::string text = m_lastUpdateEnd.empty() ? StatusLineHint() : "Last update: " + m_lastUpdateEnd;
  if (text == m_statusLine) return;
  m_statusLine = text;
  m_window.SetControlText(IDC_STATUS_LINE, text);
}

void CserialDlg::ReportTaskbarProgress() {
  const uint8_t state = DownloadState.load(std::memory_order_acquire);
  if (state == 3) {
    m_window.SetTaskbarProgress(-1, false);
  } else if (state == 0) {
    m_window.SetTaskbarProgress(m_taskbarPercent, true);
  } else {
    m_taskbarPercent = std::clamp(static_cast<int>(ProgressPercent.load()), 0, 100);
    m_window.SetTaskbarProgress(m_taskbarPercent, false);
  }
}

void CserialDlg::BeginUpdateStatus() {
  m_taskbarPercent = 0;
  ForgetRunFailure();
  m_updateRunning.store(true);
  m_lastUpdateEnd.clear();
  RefreshStatusLine();
}

void CserialDlg::ForgetRunFailure() {
  std::lock_guard<std::mutex> lock(m_runEndMutex);
  m_runFailure.clear();
}

void CserialDlg::RunFailed(const RunFailure& failure) {
  std::lock_guard<std::mutex> lock(m_runEndMutex);
  m_runFailure = failure.Reason();
}

std::string CserialDlg::RunFailureReason() const {
  std::lock_guard<std::mutex> lock(m_runEndMutex);
  return m_runFailure;
}

void CserialDlg::KeepDownloadProblems(const DownloadProblems& problems) {
  std::lock_guard<std::mutex> lock(m_runEndMutex);
  m_downloadProblems = problems;
}

DownloadProblems CserialDlg::KeptDownloadProblems() const {
  std::lock_guard<std::mutex> lock(m_runEndMutex);
  return m_downloadProblems;
}

// A worker's box: the reason its run failed on goes under the box's text. A
// box that ends an update is noticed when the window is in the background, and
// its end stays on the status line once the box is closed.
void CserialDlg::MessageBox(const std::string& text, ui::MessageIcon icon) {
  const std::string reason = RunFailureReason();
  const bool endsUpdate = m_updateRunning.load();
  const std::string end = UpdateEndLine(text, reason);
  if (endsUpdate) m_window.RequestAttention(kMainCaption, end);
  const std::string next = NextStep(reason);
  m_window.MessageBox(text, icon, next.empty() ? reason : reason + "\n\n" + next);
  if (!endsUpdate) return;
  m_window.CallOnWindowThread([&] {
    m_lastUpdateEnd = end;
    RefreshStatusLine();
  });
}
