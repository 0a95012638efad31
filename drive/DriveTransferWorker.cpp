// DriveTransferWorker: loads the downloaded update files into a drive-connected
// detector, each written as "test.msc" in the drive's root and followed by the
// load command in sector 0. A run in which a file could not be loaded (its volume
// was gone, or the download did not deliver it whole) never ends with
// "Updating OK": the detector would be told it was updated when it was not.
//
// Every file is checked before the first of them is written (a captive portal's
// page is not a detector file; a file the download did not deliver whole is
// not loaded), and each is read back from the drive before its load command: the
// detector loads what the drive holds. The run writes only to the drive that was
// identified when it began, whatever drives come and go meanwhile.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Timing.h"
#include "app/Workers.h"
#include "drive/CRawDisk.h"
#include "drive/DetectorDrive.h"
#include "drive/DetectorFileHeader.h"
#include "drive/DriveFileWriter.h"
#include "drive/DriveLabel.h"
#include "drive/DriveSteps.h"
#include "platform/log.h"

namespace {

constexpr const char* kLog = "drive";
constexpr const char* kUpdatingOk = "Updating OK\r\n";
constexpr const char* kNoMarker = "Failed To Upload Data.Please Retry";
constexpr const char* kWriteFailed = "Failed To Upload Data. Please Retry";
constexpr const char* kNotCorrect = "File is not correct";
const char* const kKindNames[UpdateFileKindCount] = {"voice", "database", "radar firmware", "firmware"};

// The FileType each file must carry, on the drive as on the serial link: the
// firmware file is a firmware image; voice, database and radar firmware are
// data placed at their DataOffset.
uint8_t FileTypeOf(UpdateFileKind kind) { return kind == Firmware ? kFileTypeFirmware : kFileTypePlaced; }

// Shows a failure box, then, once it is closed, closes the volume (when one is
// open) and leaves the run as failed. The state is published before DOWNLOAD is
// offered again, so a click on it finds the run over.
void EndFailed(CserialDlg& dlg, const char* text, CRawDisk* disk = nullptr) {
  dlg.Window().MessageBox(text, ui::MessageIcon::None);
  if (disk) disk->CloseVolume();
  DownloadState.store(0, std::memory_order_release);
  dlg.Workers().NotifyStateChanged();
  dlg.Window().EnableControl(IDC_DOWNLOAD, true);
}

// Every file is checked before the first byte goes to the drive: a run that
// would stop at a bad file must not leave the detector with a new voice file
// and an old database. The first file that fails is the run's file.
bool AllFilesCorrect() {
  for (UpdateFileKind kind : KindsToLoad()) {
    const UpdateFileSlot slot = UpdateFileSlotOf(kind);
    const uint32_t length = slot.size->load();
    std::string problem;
    if (UpdateFileLoadable[kind].load(std::memory_order_acquire) == 0)
      problem = "it was not downloaded whole";
    else if (CheckDetectorFile(slot.data, length, FileTypeOf(kind)) != DetectorFileCheck::Correct)
      problem = "it is not a detector file of its kind: " + DescribeDetectorFileCheck(slot.data, length, FileTypeOf(kind));
    if (problem.empty()) continue;
    TransferFileIndex = static_cast<uint8_t>(kind);
    logx::Error(kLog, std::string("the ") + kKindNames[kind] + " file is not correct (" + problem + "): nothing is loaded");
    return false;
  }
  return true;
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

  const DetectorDrive drive = DetectorDriveCopy();
  const std::string fw_name = drive.root + kDriveFileName;
  CRawDisk disk(dlg.Config());
  bool passedOver = false;

  if (!AllFilesCorrect()) {
    EndFailed(dlg, kNotCorrect);
    return;
  }

  while (TransferFileIndex < 4) {
    if (TransferFileIndex == RadarFirmware && IsKorvexQuill()) TransferFileIndex = Firmware;
    const auto kind = static_cast<UpdateFileKind>(TransferFileIndex.load());
    const UpdateFileSlot slot = UpdateFileSlotOf(kind);
    const uint32_t length = slot.size->load();
    CurrentFileData = slot.data;
    CurrentFileLength = length;
    ProgressPercent = 0;

    uint8_t nBuffRead[8192] = {};
    if (!disk.OpenVolume(drive) || !disk.ReadSectors(1, nBuffRead, 1)) {
      logx::Error(kLog, std::string("the ") + kKindNames[kind] + " file is passed over: " + disk.LastError());
      passedOver = true;
    } else if (!HasDriveMarker(nBuffRead, sizeof nBuffRead)) {
      logx::Error(kLog, "sector 1 of " + disk.VolumeOf(drive.root) + " no longer carries the detector's marker");
      EndFailed(dlg, kNoMarker, &disk);
      return;
    } else {
      disk.CloseVolume();
      slot.data[kHeaderMarkOffset] = kHeaderMarkOnDrive;
      std::string error;
      LoadingBegan.store(true, std::memory_order_release);  // the first write to the detector's drive
      bool loaded = WriteDriveFile(drive.root, slot.data, length, &error);
      if (loaded) {
        AtDriveStep(DriveStep::FileWritten, kind);
        loaded = VerifyDriveFile(drive.root, slot.data, length, &error);
      }
      if (!loaded) {
        logx::Error(kLog, std::string("cannot write the ") + kKindNames[kind] + " file to " + fw_name + ": " + error);
        EndFailed(dlg, kWriteFailed);
        return;
      }
      if (!SendLoadCommand(disk, drive)) {
        logx::Error(kLog, std::string("the ") + kKindNames[kind] + " file was written to " + fw_name +
                              " but its load command could not be sent");
        EndFailed(dlg, kWriteFailed);
        return;
      }
      logx::Info(kLog, std::string("the ") + kKindNames[kind] + " file (" + std::to_string(length) +
                           " bytes) was written to " + fw_name + " and its load command sent");
      if (!workers.Pause(CurrentTiming().afterLoadCommand)) return;
    }
    disk.CloseVolume();
    if (!workers.Pause(CurrentTiming().afterVolumeClose)) return;
    ProgressPercent = 100;
    AtDriveStep(DriveStep::FileDone, kind);
    TransferFileIndex.fetch_add(1);
  }

  if (passedOver) {
    logx::Error(kLog, "the drive could not be opened for some files: the update is not complete");
    EndFailed(dlg, kWriteFailed);
    return;
  }
  dlg.Window().MessageBox(kUpdatingOk, ui::MessageIcon::Warning);
  LinkState = 0;
  TransferFileIndex = 4;
  DownloadState.store(3, std::memory_order_release);
  workers.NotifyStateChanged();
  dlg.Window().EnableControl(IDC_DOWNLOAD, true);
  logx::Info(kLog, "all update files were loaded");
}
