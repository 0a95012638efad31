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
#include <optional>
#include <string>
#include <vector>

#include "core/DeviceState.h"
#include "core/HeldUpdateFiles.h"
#include "core/RunFailure.h"
#include "core/Timing.h"
#include "core/WorkerEndings.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"
#include "drive/CRawDisk.h"
#include "drive/DetectorDrive.h"
#include "drive/DriveFileWriter.h"
#include "drive/DriveSteps.h"
#include "drive/DriveWorkers.h"
#include "format/DetectorFileHeader.h"
#include "format/DriveLabel.h"
#include "platform/Log.h"

namespace {

constexpr const char* kLog = "drive";
constexpr const char* kNoMarker = "Failed To Upload Data.Please Retry";
constexpr const char* kWriteFailed = "Failed To Upload Data. Please Retry";
constexpr const char* kNotCorrect = "File is not correct";

// True while the drive's volume still opens and carries the detector's marker.
bool DriveStillThere(CRawDisk& disk, const DetectorDrive& drive) {
  uint8_t sector[8192] = {};
  const bool there = disk.OpenVolume(drive) && disk.ReadSectors(1, sector, 1) &&
                     HasDetectorMarker(sector, sizeof sector);
  disk.CloseVolume();
  return there;
}

// Hands the run's reason to the host and shows a failure box, then, once it is
// closed, closes the volume (when one is open) and leaves the run as failed.
// The state is published before DOWNLOAD is offered again, so a click on it
// finds the run over.
void EndFailed(WorkerHost& host, const char* text, const RunFailure& failure, CRawDisk* disk = nullptr) {
  host.RunFailed(failure);
  host.MessageBox(text, ui::MessageIcon::None);
  if (disk) disk->CloseVolume();
  DownloadState.store(0, std::memory_order_release);
  host.Workers().NotifyStateChanged();
  host.EnableDownload();
}

}  // namespace

void DriveTransferWorker(WorkerHost& host) {
  WorkerThreads& workers = host.Workers();
  if (!workers.WaitUntil([] { return DownloadState.load(std::memory_order_acquire) != 1; })) return;
  if (DownloadState.load(std::memory_order_acquire) == 0) {
    host.EnableDownload();
    return;
  }
  DownloadState.store(2, std::memory_order_release);
  workers.NotifyStateChanged();
  TransferFileIndex = 0;
  TransferPassedOver = 0;
  ProgressPercent = 0;

  const DetectorDrive drive = DetectorDriveCopy();
  const std::string fw_name = drive.root + kDriveFileName;
  CRawDisk disk(host.Config());
  std::optional<RunFailure> passedOver;  // the first file passed over, and why

  if (std::optional<RunFailure> failure = CheckHeldFiles(kLog, host.KeptDownloadProblems())) {
    EndFailed(host, kNotCorrect, *failure);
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

    const std::string file = std::string("the ") + UpdateFileKindName(kind) + " file";
    uint8_t nBuffRead[8192] = {};
    if (!disk.OpenVolume(drive) || !disk.ReadSectors(1, nBuffRead, 1)) {
      platform::log::Error(kLog, file + " is passed over: " + disk.LastError());
      if (!passedOver)
        passedOver = RunFailure("the drive had vanished before test.msc was written (" + disk.LastError() + ")")
                         .Within(file);
      TransferPassedOver.fetch_or(static_cast<uint8_t>(1u << kind));
    } else if (!HasDetectorMarker(nBuffRead, sizeof nBuffRead)) {
      platform::log::Error(kLog,
                           "sector 1 of " + disk.VolumeOf(drive.root) + " no longer carries the detector's marker");
      RunFailure failure("sector 1 of the drive no longer carries the detector's marker");
      EndFailed(host, kNoMarker, failure.Within(file), &disk);
      return;
    } else {
      disk.CloseVolume();
      slot.data[kHeaderMarkOffset] = kHeaderMarkOnDrive;
      std::string error;
      LoadingBegan.store(true, std::memory_order_release);  // the first write to the detector's drive
      bool loaded = WriteDriveFile(drive.root, slot.data, length, &error);
      if (loaded) {
        AtDriveStep(host.Config(), DriveStep::FileWritten, kind);
        loaded = VerifyDriveFile(drive.root, slot.data, length, &error);
      }
      if (!loaded) {
        platform::log::Error(kLog, std::string("cannot write the ") + UpdateFileKindName(kind) + " file to " + fw_name +
                                       ": " + error);
        const std::string what = DriveStillThere(disk, drive) ? "test.msc could not be written on the drive ("
                                                              : "the drive vanished while test.msc was written (";
        EndFailed(host, kWriteFailed, RunFailure(what + error + ")").Within(file));
        return;
      }
      std::string why;
      if (!SendLoadCommand(disk, drive, &why)) {
        platform::log::Error(kLog, std::string("the ") + UpdateFileKindName(kind) + " file was written to " + fw_name +
                                       " but its load command could not be sent");
        EndFailed(host, kWriteFailed, RunFailure("test.msc was written, but " + why).Within(file));
        return;
      }
      platform::log::Info(kLog, std::string("the ") + UpdateFileKindName(kind) + " file (" + std::to_string(length) +
                                    " bytes) was written to " + fw_name + " and its load command sent");
      if (!workers.Pause(host.Config().timing.afterLoadCommand)) return;
    }
    disk.CloseVolume();
    if (!workers.Pause(host.Config().timing.afterVolumeClose)) return;
    ProgressPercent = 100;
    AtDriveStep(host.Config(), DriveStep::FileDone, kind);
    TransferFileIndex.fetch_add(1);
  }

  if (passedOver) {
    platform::log::Error(kLog, "the drive could not be opened for some files: the update is not complete");
    EndFailed(host, kWriteFailed, *passedOver);
    return;
  }
  EndUpdateLoaded(host);
  platform::log::Info(kLog, "all update files were loaded");
}
