// The removable drives that may be a detector: plain descriptors, gathered from
// udev, the mount table and the volume labels, and the pure functions that turn
// those raw facts into the candidates in the order they are examined.
//
// Linux has no drive letters. "Highest letter first" becomes: the candidates are
// sorted by their device node and examined from the last one back. "Never A:, B:,
// C:" becomes: the system's own disks are never examined: a disk that holds a
// mount of /, /boot, /usr, /home or /var or an active swap area, and every disk
// that is neither removable nor on a USB bus.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace platform {

// One line of the mount table.
struct MountEntry {
  std::string device;
  std::string mountPoint;
  std::string fsType;
};

// One block device (a disk or a partition) as udev describes it.
struct BlockDevice {
  std::string node;        // /dev/sdb1
  std::string diskNode;    // the whole disk: /dev/sdb (the node itself for a disk)
  bool removable = false;  // the disk's `removable` attribute
  std::string bus;         // ID_BUS ("usb", "ata" ...)
  std::string label;       // ID_FS_LABEL, as udev has it
};

// A drive to examine: its root (the mount point, ending in '/'), its volume (the
// device node) and what is known of it.
struct DriveDescriptor {
  std::string root;
  std::string volume;
  std::string label;
  std::string disk;
  bool removable = false;
  std::string bus;
};

// Parses /proc/mounts text (octal escapes such as \040 undone).
std::vector<MountEntry> ParseMountTable(const std::string& text);
// Parses /proc/swaps text: the device of each active swap area.
std::vector<std::string> ParseSwapTable(const std::string& text);

// The system's own disks, never examined: each disk that holds a mount of /,
// /boot, /boot/efi, /usr, /home or /var, or an active swap area.
std::set<std::string> SystemDisks(const std::vector<BlockDevice>& devices, const std::vector<MountEntry>& mounts,
                                  const std::vector<std::string>& swaps);

// The candidates in examination order (last device node first): mounted block
// devices of removable or USB disks, the system's disks left out.
std::vector<DriveDescriptor> OrderDriveCandidates(const std::vector<BlockDevice>& devices,
                                                  const std::vector<MountEntry>& mounts,
                                                  const std::vector<std::string>& swaps);

// Gathers the facts from the system and orders them. Empty when udev is missing.
std::vector<DriveDescriptor> ListDriveCandidates();
// The device mounted at `root` (with or without its final '/'); empty when none.
std::string FindVolumeOfRoot(const std::string& root);
// The file system's volume label of a block device or image file; empty when it
// has none or cannot be read.
std::string ReadVolumeLabel(const std::string& volume);

}  // namespace platform
