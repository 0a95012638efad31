// DriveSerialNumberLoadWorker: loads the serial-number file that INPUT wrote into
// a drive-connected detector, as "test.msc" followed by the load command. The
// local file is read and deleted first, whatever happens next, and only when it
// is still the file INPUT wrote, with its bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/DeviceState.h"
#include "core/Timing.h"
#include "core/UpdaterConfig.h"
#include "core/WorkerEndings.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"
#include "drive/CRawDisk.h"
#include "drive/DetectorDrive.h"
#include "drive/DriveFileWriter.h"
#include "drive/DriveWorkers.h"
#include "format/DetectorFileHeader.h"
#include "format/DriveLabel.h"
#include "format/SerialNumberFile.h"
#include "platform/Log.h"

namespace {

constexpr const char* kLog = "drive";

// The serial number is not loaded: the load is over, and INPUT may be used again.
void EndFailed(WorkerHost& host) {
  SerialNumberLoadState.store(SerialLoadFailed, std::memory_order_release);
  DownloadState.store(0, std::memory_order_release);
  host.Workers().NotifyStateChanged();
}

}  // namespace

void DriveSerialNumberLoadWorker(WorkerHost& host, WrittenSerialNumberFile written, std::string serialNumber) {
  std::string error;
  auto file = platform::TakeBackOwnFile(written, error);
  if (!file) {
    // Nothing is written to the drive without the file INPUT made.
    platform::log::Error(kLog, std::string("cannot load ") + kSerialNumberFileName + " (" + error +
                                   "): the serial number is not loaded");
    host.MessageBox(SerialNumberFileLostText(error), ui::MessageIcon::Warning);
    EndFailed(host);
    return;
  }
  if (!error.empty()) platform::log::Warn(kLog, std::string(kSerialNumberFileName) + ": " + error);
  std::vector<uint8_t> data = std::move(*file);

  // Taken once: the watch goes on polling meanwhile and may identify another drive.
  const DetectorDrive drive = DetectorDriveCopy();
  const std::string& root = drive.root;
  CRawDisk disk(host.Config());
  uint8_t nBuffRead[8192] = {};
  if (!disk.OpenVolume(drive) || !disk.ReadSectors(1, nBuffRead, 1) ||
      !HasDetectorMarker(nBuffRead, sizeof nBuffRead)) {
    platform::log::Error(kLog, "the serial number is not loaded: the detector's drive at " + root +
                                   " cannot be read or lacks its marker" +
                                   (disk.LastError().empty() ? std::string() : " (" + disk.LastError() + ")"));
    disk.CloseVolume();
    EndFailed(host);
    return;
  }

  const std::string fw_name = root + kDriveFileName;
  disk.CloseVolume();
  if (data.size() > kHeaderMarkOffset) data[kHeaderMarkOffset] = kHeaderMarkOnDrive;
  error.clear();
  const auto size = static_cast<uint32_t>(data.size());
  if (!WriteDriveFile(root, data.data(), size, &error) || !VerifyDriveFile(root, data.data(), size, &error) ||
      !SendLoadCommand(disk, drive)) {
    platform::log::Error(kLog, "the serial number is not loaded: cannot write " + fw_name +
                                   " or send its load command" + (error.empty() ? std::string() : ": " + error));
    EndFailed(host);
    return;
  }
  platform::log::Info(kLog, "serial number " + serialNumber + " written to " + fw_name + " and its load command sent");

  if (!host.Workers().Pause(host.Config().timing.afterSerialNumberLoad)) return;
  EndSerialNumberLoaded(host, "Serial number " + serialNumber + " is loaded !!!");
}
