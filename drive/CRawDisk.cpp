// CRawDisk over the platform's raw volume.
#include "drive/CRawDisk.h"

#include <cstring>

#include "drive/DriveTable.h"
#include "format/DetectorFileHeader.h"
#include "platform/Log.h"

// An empty root stays empty; adding the slash would turn it into the file system's root.
std::string DriveRootText(const std::string& root) {
  if (root.empty() || root.back() == '/') return root;
  return root + "/";
}

std::string CRawDisk::VolumeOf(const std::string& root) const { return VolumeOfDriveRoot(m_config, root); }

bool CRawDisk::OpenVolume(const std::string& root) {
  const std::string volume = VolumeOf(root);
  if (volume.empty()) {
    m_error = "no volume is mounted at " + root;
    return false;
  }
  return OpenVolumePath(volume);
}

bool CRawDisk::OpenVolumePath(const std::string& volume) {
  // Drops the message of an earlier attempt, so LastError speaks of this volume.
  m_error.clear();
  return m_volume.Open(volume, &m_error);
}

bool CRawDisk::ReadSectors(uint32_t first, void* buffer, uint32_t count) {
  return m_volume.ReadSectors(first, buffer, count, &m_error);
}

bool CRawDisk::WriteSectors(uint32_t first, const void* buffer, uint32_t count) {
  return m_volume.WriteSectors(first, buffer, count, &m_error);
}

void CRawDisk::CloseVolume() { m_volume.Close(); }

bool CRawDisk::OpenVolume(const DetectorDrive& drive) {
  return drive.volume.empty() ? OpenVolume(drive.root) : OpenVolumePath(drive.volume);
}

bool SendLoadCommand(CRawDisk& disk, const DetectorDrive& drive, std::string* why) {
  disk.CloseVolume();
  uint8_t nBuffRead[kSectorSize] = {};
  bool sent = disk.OpenVolume(drive) && disk.ReadSectors(1, nBuffRead, 1);
  std::string problem;
  if (sent && !HasDetectorMarker(nBuffRead, sizeof nBuffRead)) {
    problem = "sector 1 of the drive no longer carries the detector's marker";
    platform::log::Error("drive",
                         "no load command: sector 1 of " + drive.root + " no longer carries the detector's marker");
    sent = false;
  } else if (sent) {
    uint8_t nBuffWrite[8192] = {};
    const auto command = LoadCommandSector();
    std::memcpy(nBuffWrite, command.data(), command.size());
    sent = disk.WriteSectors(0, nBuffWrite, 1);
    if (!sent) {
      problem = "the load command could not be written to sector 0 (" + disk.LastError() + ")";
      platform::log::Error("drive", "the load command did not reach the drive: " + disk.LastError());
    }
  } else {
    problem = "the drive vanished before its load command (" + disk.LastError() + ")";
    platform::log::Error("drive", "no load command: the detector's drive at " + drive.root + " is gone (" +
                                      disk.LastError() + ")");
  }
  disk.CloseVolume();
  if (why) *why = problem;
  return sent;
}
