// The drive watch: finds a detector that appears as a removable drive by the
// marker in sector 1 of its volume, takes model and serial number from the volume
// label, and notices when it goes away. Runs on the dialog's thread at every poll.
#include <cstring>
#include <vector>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"
#include "drive/CRawDisk.h"
#include "drive/DetectorDrive.h"
#include "drive/DriveProbe.h"
#include "drive/DriveTable.h"
#include "format/DriveLabel.h"
#include "platform/Drives.h"
#include "platform/Log.h"

namespace {

constexpr const char* kLog = "drive";
constexpr const char* kInputPrompt = "Please input serial number";

// Logs the drives examined and the one found when they differ from the last poll
// (the watch runs every second; the log tells only what changed).
void LogWhatChanged(const std::vector<platform::DriveDescriptor>& candidates, const platform::DriveDescriptor* found) {
  static std::string last;  // the dialog's thread only
  std::string text = "drives examined, in order:";
  for (const auto& d : candidates) text += " " + d.volume + " at " + d.root + ";";
  if (candidates.empty()) text += " none;";
  text += found ? " detector drive " + found->volume + ", label \"" + TextOf(DriveLabel, DriveLabelSize) + "\""
                : " no detector drive";
  if (text == last) return;
  last = text;
  platform::log::Debug(kLog, text);
}

}  // namespace

void CserialDlg::ScanDrives() {
  if (uint8_t s = DownloadState.load(std::memory_order_acquire); s == 1 || s == 2) return;

  CRawDisk disk(Config());
  const platform::DriveDescriptor* found = nullptr;
  const auto candidates = DriveCandidates(Config());
  // Once a detector is identified only its own drive is looked at: another
  // marked drive never takes its place (the update would go to the wrong
  // detector). Its going is its removal; the poll after that may find the other.
  const bool identified = DetectorConnected == 1;
  const DetectorDrive known = identified ? DetectorDriveCopy() : DetectorDrive{};
  for (const auto& drive : candidates) {
    if (identified && !IsDrive(drive, known)) continue;
    if (HasMarkedSector(disk, drive.volume) && ClaimDrive(drive)) {
      ReadDriveLabel(drive);
      found = &drive;
      break;
    }
  }
  // The claim stays with the drive found (until it goes), and only with it.
  if (!found) m_driveClaim.Release();

  LogWhatChanged(candidates, found);
  if (found) {
    LinkKind = LinkDrive;
    m_bDrivePresent = 1;
  } else {
    m_bDrivePresent = 0;
  }

  if (m_bStartupScan == 1) {
    if (m_bDrivePresent == 1 && !Config().driveAttachedNow) {
      m_bReconnectRequired = 1;
      platform::log::Info(kLog, "a detector drive was attached before start-up at " + found->root +
                                    ": it is used once it has been reconnected");
    }
  } else if (m_bReconnectRequired == 1) {
    if (m_bDrivePresent == 0) {
      m_bReconnectRequired = 0;
      m_window.StopTimer(BlinkTimer);
      platform::log::Info(kLog, "the detector drive attached before start-up was removed");
    }
  } else if (DetectorConnected == 0) {
    if (m_bDrivePresent == 1) {
      platform::log::Info(kLog, "detector drive found at " + found->root + " (" + found->volume + ")");
      RememberDetectorDrive(found->root, found->volume);
      IdentifyDriveDetector();
    }
  } else if (m_bDrivePresent == 0) {
    HandleDriveRemoval();
  } else {
    // The label read again is the drive's identification after a serial-number load.
    char serial[DetectorSerialSize] = {};
    DriveSerialFromLabel(DriveLabel, DriveLabelSize, serial, sizeof serial);
    if (serial[0] >= '0' && serial[0] <= '9') CheckReportedSerialNumber(serial);
    else CountReplyWithoutSerialNumber();
  }
}

bool CserialDlg::ClaimDrive(const platform::DriveDescriptor& drive) {
  bool heldElsewhere = false;
  std::string error;
  if (m_driveClaim.Take(drive.volume, heldElsewhere, &error)) return true;
  // Another updater serves the detector on this drive: it is left alone. A
  // volume that cannot be claimed for another reason is examined as ever.
  if (heldElsewhere) platform::log::WarnOnce(kLog, "the detector drive at " + drive.root + " is left alone: " + error);
  else platform::log::Debug(kLog, error);
  return !heldElsewhere;
}

void CserialDlg::IdentifyDriveDetector() {
  DetectorConnected = 1;
  SetTextBuffer(DetectorModel, DetectorModelSize, DriveModelFromLabel(DriveLabel, DriveLabelSize));
  m_strSerialNumber.clear();
  DriveSerialFromLabel(DriveLabel, DriveLabelSize, DetectorSerial, DetectorSerialSize);
  const char first = DetectorSerial[0];
  if (first < '0' || first > '9') {
    m_strSerialNumber.clear();
    m_strPrompt = kInputPrompt;
    m_window.EnableControl(IDC_INPUT, true);
    m_window.ShowControl(IDC_INPUT, true);
    m_window.EnableControl(IDC_SERIAL_NUMBER, true);
  } else {
    m_strSerialNumber = TextOf(DetectorSerial, DetectorSerialSize);
    m_strPrompt.clear();
    m_window.EnableControl(IDC_DOWNLOAD, true);
  }
  platform::log::Info(kLog, "identified " + TextOf(DetectorModel, DetectorModelSize) + " on drive " + DriveRoot +
                                ", label \"" + TextOf(DriveLabel, DriveLabelSize) + "\", serial number " +
                                (m_strSerialNumber.empty() ? "unknown" : m_strSerialNumber));
  RefreshStatusLog();
  RefreshStatusLine();
}

void CserialDlg::HandleDriveRemoval() {
  DetectorConnected = 0;
  std::memset(DriveLabel, 0, DriveLabelSize);
  LinkKind = LinkNone;
  SetTextBuffer(DetectorModel, DetectorModelSize, "");
  SetTextBuffer(DetectorSerial, DetectorSerialSize, "");
  SerialWaitCount = 0;
  m_strSerialNumber.clear();
  m_strPrompt.clear();
  SerialKnown = 0;
  DownloadState.store(0, std::memory_order_release);
  m_workers.NotifyStateChanged();

  m_window.EnableControl(IDC_DOWNLOAD, false);
  m_window.EnableControl(IDC_SERIAL_NUMBER, false);
  m_window.EnableControl(IDC_INPUT, false);
  m_window.ShowControl(IDC_INPUT, false);

  ProgressPercent = 0;
  m_progress.SetPos(0);
  platform::log::Info(kLog, "the detector drive at " + DriveRoot + " was removed");
  RefreshStatusLog();
  UpdateData(false);
}
