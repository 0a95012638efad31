// What the drive watch asks of a candidate drive, each poll.
#pragma once

#include <string>

#include "drive/CRawDisk.h"
#include "drive/DetectorDrive.h"
#include "platform/Drives.h"

// True when the volume's sector 1 carries the detector's marker. A volume that
// is there but refused is said once in the log.
bool HasMarkedSector(CRawDisk& disk, const std::string& volume);
// True when a candidate is the identified detector's drive: the same volume at
// the same root (a known drive without a volume is matched by its root).
bool IsDrive(const platform::DriveDescriptor& drive, const DetectorDrive& known);
// Reads the drive's volume label into DriveLabel (the mount's label when the
// volume's own cannot be read).
void ReadDriveLabel(const platform::DriveDescriptor& drive);
