// The drives as the drive part sees them: the one that --drive names, or the
// removable drives that the system lists. Tests put a table of their own in
// place of the system's list (UpdaterConfig::driveTable; their drives are still
// real folders and image files), so that several detector drives can be
// attached at once.
#pragma once

#include <string>
#include <vector>

#include "core/UpdaterConfig.h"
#include "platform/Drives.h"

// The drives to examine, in the order the watch examines them; none when the
// command line names a port and no drive.
std::vector<platform::DriveDescriptor> DriveCandidates(const UpdaterConfig& config);
// The volume mounted at a root (either form of the root text); empty when none.
std::string VolumeOfDriveRoot(const UpdaterConfig& config, const std::string& root);
