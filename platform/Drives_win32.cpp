// Drives on Windows: the drive letters from GetLogicalDrives, highest letter
// first, A:, B: and C: never examined, only those that GetDriveTypeA calls
// removable. A drive's root is "X:\" and its volume "\\.\X:"; its label comes
// from GetVolumeInformationA.
#include <windows.h>

#include <cctype>
#include <cstdint>

#include "platform/Drives.h"
#include "platform/Volume.h"

namespace platform {

namespace {

std::string RootOf(char letter) { return std::string(1, letter) + ":\\"; }
std::string VolumeOfLetter(char letter) { return std::string("\\\\.\\") + letter + ":"; }

// The drive letter of "X:", "X:\", "X:/", "\\.\X:"; 0 for anything else.
char LetterOf(const std::string& text) {
  std::string s = text.rfind("\\\\.\\", 0) == 0 ? text.substr(4) : text;
  if (s.size() < 2 || s[1] != ':' || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
  if (s.size() > 3 || (s.size() == 3 && s[2] != '\\' && s[2] != '/')) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
}

std::string LabelOfRoot(const std::string& root) {
  char label[MAX_PATH + 1] = {};
  // An empty drive (no medium) would otherwise ask the user with a box.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  const BOOL ok = GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
  SetErrorMode(mode);
  return ok ? std::string(label) : std::string();
}

// The label kept in a FAT boot sector (FAT12/16 at 0x2B, FAT32 at 0x47, each
// behind the extended boot signature 0x29); empty for "NO NAME" or none.
std::string FatBootSectorLabel(const uint8_t* s) {
  if (s[510] != 0x55 || s[511] != 0xAA) return {};
  const bool fat32 = s[22] == 0 && s[23] == 0;  // no 16-bit FAT size
  const size_t signatureAt = fat32 ? 0x42 : 0x26;
  if (s[signatureAt] != 0x29) return {};
  std::string label(reinterpret_cast<const char*>(s + signatureAt + 5), 11);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  return label == "NO NAME" ? std::string() : label;
}

// Wine answers GetVolumeInformation for a drive from its own settings, not
// from the volume behind it (no label, "NTFS"); Windows reads the volume. Where
// the system gives no label, it is taken from the FAT boot sector of the raw
// volume, where the detector keeps it too.
std::string LabelOfVolumeSectors(const std::string& volume) {
  RawVolume raw;
  alignas(4096) uint8_t sector[kVolumeSectorSize] = {};
  if (!raw.Open(volume, nullptr) || !raw.ReadSectors(0, sector, 1, nullptr)) return {};
  return FatBootSectorLabel(sector);
}

}  // namespace

std::vector<DriveDescriptor> ListDriveCandidates() {
  std::vector<DriveDescriptor> candidates;
  const DWORD drives = GetLogicalDrives();
  for (int n = 25; n >= 3; --n) {  // Z: down to D:
    if (!(drives & (1u << n))) continue;
    const char letter = static_cast<char>('A' + n);
    const std::string root = RootOf(letter);
    if (GetDriveTypeA(root.c_str()) != DRIVE_REMOVABLE) continue;
    DriveDescriptor d;
    d.root = root;
    d.volume = VolumeOfLetter(letter);
    d.label = LabelOfRoot(root);
    if (d.label.empty()) d.label = LabelOfVolumeSectors(d.volume);
    d.disk = d.volume;
    d.removable = true;
    candidates.push_back(d);
  }
  return candidates;
}

std::string FindVolumeOfRoot(const std::string& root) {
  const char letter = LetterOf(root);
  return letter ? VolumeOfLetter(letter) : std::string();
}

std::string ReadVolumeLabel(const std::string& volume) {
  std::string label;
  if (const char letter = LetterOf(volume)) label = LabelOfRoot(RootOf(letter));
  // A volume named by its GUID path ("\\?\Volume{...}\") has a root of its own.
  else if (!volume.empty() && volume.back() == '\\') label = LabelOfRoot(volume);
  if (label.empty()) label = LabelOfVolumeSectors(LetterOf(volume) ? VolumeOfLetter(LetterOf(volume)) : volume);
  return label;
}

}  // namespace platform
