// Drives on Windows: the drive letters from GetLogicalDrives, highest letter
// first, A:, B: and C: never examined, only those that GetDriveTypeA calls
// removable. A drive's root is "X:\" and its volume "\\.\X:"; its label comes
// from GetVolumeInformationA.
#include <windows.h>

#include <cctype>

#include "platform/drives.h"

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
  if (const char letter = LetterOf(volume)) return LabelOfRoot(RootOf(letter));
  // A volume named by its GUID path ("\\?\Volume{...}\") has a root of its own.
  if (!volume.empty() && volume.back() == '\\') return LabelOfRoot(volume);
  return {};
}

}  // namespace platform
