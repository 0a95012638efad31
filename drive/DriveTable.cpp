/*
 * Answers drive lookups from the configured root when there is one, else from a replacement table
 * when set, else from the platform's list.
 */
#include "drive/DriveTable.h"

#include <mutex>

#include "drive/CRawDisk.h"

namespace {

std::mutex g_tableMutex;
std::function<std::vector<platform::DriveDescriptor>()> g_table;

std::vector<platform::DriveDescriptor> SystemDrives() {
  // The table runs from a copy, outside the lock, so a slow one holds up no other thread and one
  // that calls back here does not deadlock.
  std::function<std::vector<platform::DriveDescriptor>()> table;
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    table = g_table;
  }
  return table ? table() : platform::ListDriveCandidates();
}

}  // namespace

std::vector<platform::DriveDescriptor> DriveCandidates(const UpdaterConfig& config) {
  if (!LooksForDrives(config)) return {};
  if (!config.driveRoot.empty())
    return {platform::DriveDescriptor{DriveRootText(config.driveRoot), config.driveVolume, "", "", true, ""}};
  return SystemDrives();
}

std::string VolumeOfDriveRoot(const UpdaterConfig& config, const std::string& root) {
  if (!config.driveRoot.empty() && DriveRootText(config.driveRoot) == DriveRootText(root)) return config.driveVolume;
  {
    // This block must end before SystemDrives locks the same non-recursive mutex; holding it
    // further would deadlock.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (!g_table) return platform::FindVolumeOfRoot(root);
  }
  for (const auto& drive : SystemDrives())
    if (DriveRootText(drive.root) == DriveRootText(root)) return drive.volume;
  return {};
}

void SetDriveTableForTest(std::function<std::vector<platform::DriveDescriptor>()> table) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_table = std::move(table);
}
