#include "drive/DriveTable.h"

#include "drive/CRawDisk.h"

namespace {

std::vector<platform::DriveDescriptor> SystemDrives(const UpdaterConfig& config) {
  return config.driveTable ? config.driveTable() : platform::ListDriveCandidates();
}

}  // namespace

std::vector<platform::DriveDescriptor> DriveCandidates(const UpdaterConfig& config) {
  if (!LooksForDrives(config)) return {};
  if (!config.driveRoot.empty())
    return {platform::DriveDescriptor{DriveRootText(config.driveRoot), config.driveVolume, "", "", true, ""}};
  return SystemDrives(config);
}

std::string VolumeOfDriveRoot(const UpdaterConfig& config, const std::string& root) {
  if (!config.driveRoot.empty() && DriveRootText(config.driveRoot) == DriveRootText(root)) return config.driveVolume;
  if (!config.driveTable) return platform::FindVolumeOfRoot(root);
  for (const auto& drive : SystemDrives(config))
    if (DriveRootText(drive.root) == DriveRootText(root)) return drive.volume;
  return {};
}
