#include "drive/DriveProbe.h"

#include <unistd.h>

#include <cstring>

#include "core/DeviceState.h"
#include "format/DetectorFileHeader.h"
#include "platform/Log.h"

namespace {
constexpr const char* kLog = "drive";
}  // namespace

bool HasMarkedSector(CRawDisk& disk, const std::string& volume) {
  if (!disk.OpenVolumePath(volume)) {
    // A volume that is there but refused (no write access to its device node) is
    // said once; a missing one is simply a drive that is not attached.
    if (access(volume.c_str(), F_OK) == 0) platform::log::WarnOnce(kLog, disk.LastError());
    return false;
  }
  unsigned char nBuffRead[512] = {};
  const bool marked = disk.ReadSectors(1, nBuffRead, 1) && HasDetectorMarker(nBuffRead, sizeof nBuffRead);
  disk.CloseVolume();
  return marked;
}

bool IsDrive(const platform::DriveDescriptor& drive, const DetectorDrive& known) {
  return DriveRootText(drive.root) == DriveRootText(known.root) &&
         (known.volume.empty() || drive.volume == known.volume);
}

void ReadDriveLabel(const platform::DriveDescriptor& drive) {
  std::memset(DriveLabel, 0, DriveLabelSize);
  std::string label = platform::ReadVolumeLabel(drive.volume);
  if (label.empty()) label = drive.label;
  std::strncpy(DriveLabel, label.c_str(), DriveLabelSize - 1);
}
