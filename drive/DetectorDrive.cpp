#include "drive/DetectorDrive.h"

#include <mutex>

#include "core/DeviceState.h"

namespace {
std::mutex g_driveMutex;
// The volume belongs to the root it was found with: DriveRoot set on its own
// (as the shared state allows) has no volume of its own here.
std::string g_volume, g_volumeRoot;
}  // namespace

void RememberDetectorDrive(const std::string& root, const std::string& volume) {
  std::lock_guard<std::mutex> lock(g_driveMutex);
  DriveRoot = root;
  g_volume = volume;
  g_volumeRoot = root;
}

DetectorDrive DetectorDriveCopy() {
  std::lock_guard<std::mutex> lock(g_driveMutex);
  return {DriveRoot, DriveRoot == g_volumeRoot ? g_volume : std::string()};
}
