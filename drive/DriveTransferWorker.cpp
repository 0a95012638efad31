// DriveTransferWorker: loads the downloaded update files into a drive-connected
// detector, each written as "test.msc" in the drive's root and followed by the
// load command in sector 0. A run in which a file could not be loaded (its volume
// was gone, or the download did not deliver it whole) never ends with
// "Updating OK": the detector would be told it was updated when it was not.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Timing.h"
#include "app/Workers.h"
#include "drive/CRawDisk.h"
#include "drive/DetectorFileHeader.h"
#include "drive/DriveLabel.h"
#include "drive/DriveFileWriter.h"
#include "platform/log.h"

namespace {

constexpr const char* kLog = "drive";
constexpr const char* kUpdatingOk = "Updating OK\r\n";
constexpr const char* kNoMarker = "Failed To Upload Data.Please Retry";
constexpr const char* kWriteFailed = "Failed To Upload Data. Please Retry";
const char* const kKindNames[UpdateFileKindCount] = {"voice", "database", "radar firmware", "firmware"};

// Shows a failure box, then, once it is closed, closes the volume (when one is
// open) and leaves the run as failed.
void EndFailed(CserialDlg& dlg, const char* text, CRawDisk* disk = nullptr) {
  dlg.Window().MessageBox(text, ui::MessageIcon::None);
  if (disk) disk->CloseVolume();
  DownloadState.store(0, std::memory_order_release);
  dlg.Workers().NotifyStateChanged();
  dlg.Window().EnableControl(IDC_DOWNLOAD, true);
}

}  // namespace

void DriveTransferWorker(CserialDlg& dlg) {
  WorkerThreads& workers = dlg.Workers();
  if (!workers.WaitUntil([] { return DownloadState.load(std::memory_order_acquire) != 1; })) return;
  if (DownloadState.load(std::memory_order_acquire) == 0) {
    dlg.Window().EnableControl(IDC_DOWNLOAD, true);
    return;
  }
  DownloadState.store(2, std::memory_order_release);
  workers.NotifyStateChanged();
  TransferFileIndex = 0;
  ProgressPercent = 0;

  const std::string root = DriveRoot;  // the polls leave it alone while the state is 2
  const std::string fw_name = root + "test.msc";
  CRawDisk disk(dlg.Config());
  bool passedOver = false;

  while (TransferFileIndex < 4) {
    if (TransferFileIndex == RadarFirmware && IsKorvexQuill()) TransferFileIndex = Firmware;
    const auto kind = static_cast<UpdateFileKind>(TransferFileIndex.load());
    const UpdateFileSlot slot = UpdateFileSlotOf(kind);
    const uint32_t length = slot.size->load();
    CurrentFileData = slot.data;
    CurrentFileLength = length;
    ProgressPercent = 0;

    if (UpdateFileLoadable[kind].load(std::memory_order_acquire) == 0) {
      logx::Error(kLog, std::string("the ") + kKindNames[kind] + " file was not downloaded whole: not loaded");
      EndFailed(dlg, kWriteFailed);
      return;
    }

    uint8_t nBuffRead[8192] = {};
    if (!disk.OpenVolume(root) || !disk.ReadSectors(1, nBuffRead, 1)) {
      logx::Error(kLog, std::string("the ") + kKindNames[kind] + " file is passed over: " + disk.LastError());
      passedOver = true;
    } else if (!HasDriveMarker(nBuffRead, sizeof nBuffRead)) {
      logx::Error(kLog, "sector 1 of " + disk.VolumeOf(root) + " no longer carries the detector's marker");
      EndFailed(dlg, kNoMarker, &disk);
      return;
    } else {
      slot.data[kHeaderMarkOffset] = kHeaderMarkOnDrive;
      std::string error;
      if (!WriteDriveFile(fw_name, slot.data, length, &error)) {
        logx::Error(kLog, std::string("cannot write the ") + kKindNames[kind] + " file to " + fw_name + ": " + error);
        EndFailed(dlg, kWriteFailed, &disk);
        return;
      }
      SendLoadCommand(disk);
      logx::Info(kLog, std::string("the ") + kKindNames[kind] + " file (" + std::to_string(length) +
                           " bytes) was written to " + fw_name + " and its load command sent");
      if (!workers.Pause(CurrentTiming().afterLoadCommand)) return;
    }
    disk.CloseVolume();
    if (!workers.Pause(CurrentTiming().afterVolumeClose)) return;
    ProgressPercent = 100;
    TransferFileIndex.fetch_add(1);
  }

  if (passedOver) {
    logx::Error(kLog, "the drive could not be opened for some files: the update is not complete");
    EndFailed(dlg, kWriteFailed);
    return;
  }
  dlg.Window().MessageBox(kUpdatingOk, ui::MessageIcon::Warning);
  LinkState = 0;
  dlg.Window().EnableControl(IDC_DOWNLOAD, true);
  TransferFileIndex = 4;
  DownloadState.store(3, std::memory_order_release);
  workers.NotifyStateChanged();
  logx::Info(kLog, "all update files were loaded");
}
