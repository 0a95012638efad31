// Pure parsing of the mount and swap tables and the choice and order of the drive
// candidates; fed with saved samples by the tests.
#include <algorithm>
#include <set>
#include <sstream>

#include "platform/Drives.h"

namespace platform {

namespace {

// The mount table writes blank, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string oct = field.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Fields are split at blanks and tabs only: the kernel escapes those, but it
// writes a carriage return, vertical tab or form feed in a name as it is, and
// that byte belongs to the field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Mount points of the system itself: a disk holding one of them is never examined.
bool IsSystemMountPoint(const std::string& mountPoint) {
  static const std::set<std::string> kSystem = {"/", "/boot", "/boot/efi", "/usr", "/home", "/var"};
  return kSystem.count(mountPoint) != 0;
}

std::string WithSlash(const std::string& dir) { return !dir.empty() && dir.back() == '/' ? dir : dir + "/"; }

}  // namespace

std::vector<MountEntry> ParseMountTable(const std::string& text) {
  std::vector<MountEntry> entries;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto f = Fields(line);
    if (f.size() < 3 || f[0][0] == '#') continue;
    entries.push_back({Unescape(f[0]), Unescape(f[1]), f[2]});
  }
  return entries;
}

std::vector<std::string> ParseSwapTable(const std::string& text) {
  std::vector<std::string> devices;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    auto f = Fields(line);
    if (!f.empty()) devices.push_back(Unescape(f[0]));
  }
  return devices;
}

std::set<std::string> SystemDisks(const std::vector<BlockDevice>& devices, const std::vector<MountEntry>& mounts,
                                  const std::vector<std::string>& swaps) {
  auto diskOf = [&](const std::string& node) -> std::string {
    for (const auto& d : devices)
      if (d.node == node) return d.diskNode;
    return {};
  };
  std::set<std::string> systemDisks;
  for (const auto& m : mounts)
    if (IsSystemMountPoint(m.mountPoint))
      if (auto disk = diskOf(m.device); !disk.empty()) systemDisks.insert(disk);
  for (const auto& s : swaps)
    if (auto disk = diskOf(s); !disk.empty()) systemDisks.insert(disk);
  return systemDisks;
}

std::vector<DriveDescriptor> OrderDriveCandidates(const std::vector<BlockDevice>& devices,
                                                  const std::vector<MountEntry>& mounts,
                                                  const std::vector<std::string>& swaps) {
  const std::set<std::string> systemDisks = SystemDisks(devices, mounts, swaps);
  std::vector<DriveDescriptor> candidates;
  for (const auto& d : devices) {
    if (!d.removable && d.bus != "usb") continue;
    if (systemDisks.count(d.diskNode)) continue;
    auto mount = std::find_if(mounts.begin(), mounts.end(), [&](const MountEntry& m) { return m.device == d.node; });
    if (mount == mounts.end()) continue;
    candidates.push_back({WithSlash(mount->mountPoint), d.node, d.label, d.diskNode, d.removable, d.bus});
  }
  // The analogue of the highest drive letter first.
  std::sort(candidates.begin(), candidates.end(),
            [](const DriveDescriptor& a, const DriveDescriptor& b) { return a.volume > b.volume; });
  return candidates;
}

}  // namespace platform
