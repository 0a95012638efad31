// After a serial-number load: the number is used for an update only once the
// detector's next identification reports it (the identification reply's number
// on the serial link, the volume label read again on the drive). A detector that
// reports another number, none, or goes away first fails the load, so that no
// update file is ever requested for a number the detector does not carry.
#include <chrono>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "platform/Log.h"

namespace {

constexpr const char* kLog = "input";
// As many identifications without a number as a detector is given before it is
// asked for one: a reply split over several chunks has its number in a later
// one, and a drive's label may show the number a poll or two after the load.
constexpr int kRepliesWithoutNumberAllowed = 5;

bool Checking() { return SerialNumberLoadState.load(std::memory_order_acquire) == SerialLoadChecking; }

}  // namespace

// Only the detector's own link speaks for it: a detector found on the other
// link meanwhile is another detector (the poll's watch then fails the check).
bool CserialDlg::CheckingThisDetector() const { return Checking() && LinkKind.load() == m_serialNumberGivenLink; }

void CserialDlg::CheckReportedSerialNumber(const std::string& reported) {
  if (!CheckingThisDetector()) return;
  if (reported == m_serialNumberGiven) {
    platform::log::Info(kLog, "the detector reports serial number " + reported + ": the update may use it");
    // DOWNLOAD takes its number from here: what the detector reported.
    SetTextBuffer(DetectorSerial, DetectorSerialSize, reported.c_str());
    m_strSerialNumber = reported;
    // The end is published before the timer offers DOWNLOAD.
    SerialNumberLoadState.store(SerialLoadLoaded, std::memory_order_release);
    m_workers.NotifyStateChanged();
    m_window.StartTimer(SerialLoadedTimer, static_cast<int>(m_config.timing.serialLoadedDelay.count()));
    return;
  }
  const std::string what = reported.empty() ? "no serial number" : "serial number " + reported;
  platform::log::Error(kLog, "serial number " + m_serialNumberGiven + " was loaded, but the detector reports " + what);
  // Nothing keeps the number that was not taken: DOWNLOAD stays disabled.
  SetTextBuffer(DetectorSerial, DetectorSerialSize, reported.c_str());
  m_strSerialNumber = reported;
  UpdateData(false);
  m_window.MessageBox("Serial number " + m_serialNumberGiven + " was loaded, but the detector reports " + what +
                          ": the serial number is not loaded, and the detector is not updated.",
                      ui::MessageIcon::Warning);
  SerialNumberLoadState.store(SerialLoadFailed, std::memory_order_release);
  m_workers.NotifyStateChanged();
}

void CserialDlg::CountReplyWithoutSerialNumber() {
  if (!CheckingThisDetector()) return;
  // Counted in polls of the poll period: a watch that polls faster (as tests
  // do) still leaves the detector its time.
  const auto now = std::chrono::steady_clock::now();
  if (m_repliesWithoutNumber++ == 0) m_firstReplyWithoutNumber = now;
  if (m_repliesWithoutNumber >= kRepliesWithoutNumberAllowed &&
      now - m_firstReplyWithoutNumber >= (kRepliesWithoutNumberAllowed - 1) * m_config.timing.pollPeriod)
    CheckReportedSerialNumber("");
}

void CserialDlg::WatchSerialNumberCheck() {
  // Gone, or gone and another detector on the other link found within the same
  // poll: either way the detector that was given the number is not there.
  if (!Checking() || (DetectorConnected.load() != 0 && CheckingThisDetector())) return;
  platform::log::Error(kLog, "the detector went away before it reported serial number " + m_serialNumberGiven);
  m_window.MessageBox("The detector went away before it reported serial number " + m_serialNumberGiven +
                          ": the serial number is not confirmed, and the detector is not updated.",
                      ui::MessageIcon::Warning);
  SerialNumberLoadState.store(SerialLoadFailed, std::memory_order_release);
  m_workers.NotifyStateChanged();
}
