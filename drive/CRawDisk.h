// CRawDisk: 512-byte sector access to the volume of the detector's drive. A drive
// is named by its root (the mount point); the volume behind it is the --drive
// override's volume when the root is the override's, else the device mounted
// there. Each user opens, does its sector I/O and closes within one operation.
#pragma once

#include <cstdint>
#include <string>

#include "core/UpdaterConfig.h"
#include "drive/DetectorDrive.h"
#include "platform/Volume.h"

class CRawDisk {
 public:
  explicit CRawDisk(const UpdaterConfig& config) : m_config(config) {}

  // Opens the volume of a drive root; false when it has none or it cannot be opened.
  bool OpenVolume(const std::string& root);
  // Opens a volume by its device node or image path.
  bool OpenVolumePath(const std::string& volume);
  // Opens the volume on which the watch found the detector (by its root when
  // that volume is not known).
  bool OpenVolume(const DetectorDrive& drive);
  bool ReadSectors(uint32_t first, void* buffer, uint32_t count);
  bool WriteSectors(uint32_t first, const void* buffer, uint32_t count);
  void CloseVolume();

  // The volume that OpenVolume(root) uses; empty when the root has none.
  std::string VolumeOf(const std::string& root) const;
  // What went wrong last, for the log.
  const std::string& LastError() const { return m_error; }

 private:
  const UpdaterConfig& m_config;
  platform::RawVolume m_volume;
  std::string m_error;
};

// Tells the detector to load "test.msc": opens its volume afresh, makes sure the
// marker is still there (the drive may have gone, or another taken its place,
// since the file was written) and writes the load command sector to sector 0.
// False when any step fails; sector 0 is then left alone, or the write of it
// did not reach the volume; `why`, when given, then says in words what failed.
// The volume is closed on return.
bool SendLoadCommand(CRawDisk& disk, const DetectorDrive& drive, std::string* why = nullptr);

// A root text in the form the drive texts use: ending in '/'.
std::string DriveRootText(const std::string& root);
