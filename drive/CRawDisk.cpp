// CRawDisk over the platform's raw volume.
#include "drive/CRawDisk.h"

#include <cstring>

#include "drive/DetectorFileHeader.h"
#include "platform/drives.h"
#include "platform/log.h"

std::string DriveRootText(const std::string& root) {
  if (root.empty() || root.back() == '/') return root;
  return root + "/";
}

std::string CRawDisk::VolumeOf(const std::string& root) const {
  if (!m_config.driveRoot.empty() && DriveRootText(m_config.driveRoot) == DriveRootText(root))
    return m_config.driveVolume;
  return platform::FindVolumeOfRoot(root);
}

bool CRawDisk::OpenVolume(const std::string& root) {
  const std::string volume = VolumeOf(root);
  if (volume.empty()) {
    m_error = "no volume is mounted at " + root;
    return false;
  }
  return OpenVolumePath(volume);
}

bool CRawDisk::OpenVolumePath(const std::string& volume) {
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

void SendLoadCommand(CRawDisk& disk) {
  uint8_t nBuffWrite[8192] = {};
  const auto command = LoadCommandSector();
  std::memcpy(nBuffWrite, command.data(), command.size());
  if (!disk.WriteSectors(0, nBuffWrite, 1))
    logx::Warn("drive", "the load command may not have reached the drive: " + disk.LastError());
}
