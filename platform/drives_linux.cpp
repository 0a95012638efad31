// Gathers the raw facts about block devices from the system: udev for the devices
// and their disks, /proc/mounts and /proc/swaps read as text, libblkid for the
// volume label. The choice and order are made by the pure functions beside it.
#include <blkid/blkid.h>
#include <libudev.h>

#include <cstdio>
#include <cstring>

#include "platform/drives.h"

namespace platform {

namespace {

// Read with fopen (not setmntent) so that test rigs that redirect fopen see it.
std::string ReadTextFile(const char* path) {
  std::string text;
  FILE* f = std::fopen(path, "r");
  if (!f) return text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

std::string Text(const char* s) { return s ? s : ""; }

std::vector<BlockDevice> ListBlockDevices() {
  std::vector<BlockDevice> devices;
  udev* u = udev_new();
  if (!u) return devices;
  udev_enumerate* e = udev_enumerate_new(u);
  udev_enumerate_add_match_subsystem(e, "block");
  udev_enumerate_scan_devices(e);
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
    udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
    if (!dev) continue;
    BlockDevice b;
    b.node = Text(udev_device_get_devnode(dev));
    udev_device* disk = dev;
    if (Text(udev_device_get_devtype(dev)) == "partition") {
      udev_device* parent = udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk");
      if (parent) disk = parent;
    }
    b.diskNode = Text(udev_device_get_devnode(disk));
    b.removable = Text(udev_device_get_sysattr_value(disk, "removable")) == "1";
    b.bus = Text(udev_device_get_property_value(dev, "ID_BUS"));
    if (b.bus.empty()) b.bus = Text(udev_device_get_property_value(disk, "ID_BUS"));
    b.label = Text(udev_device_get_property_value(dev, "ID_FS_LABEL"));
    if (!b.node.empty()) devices.push_back(b);
    udev_device_unref(dev);
  }
  udev_enumerate_unref(e);
  udev_unref(u);
  return devices;
}

}  // namespace

std::vector<DriveDescriptor> ListDriveCandidates() {
  return OrderDriveCandidates(ListBlockDevices(), ParseMountTable(ReadTextFile("/proc/mounts")),
                              ParseSwapTable(ReadTextFile("/proc/swaps")));
}

std::string FindVolumeOfRoot(const std::string& root) {
  std::string dir = root;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  for (const auto& m : ParseMountTable(ReadTextFile("/proc/mounts")))
    if (m.mountPoint == dir && !m.device.empty() && m.device[0] == '/') return m.device;
  return {};
}

std::string ReadVolumeLabel(const std::string& volume) {
  std::string label;
  blkid_probe probe = blkid_new_probe_from_filename(volume.c_str());
  if (!probe) return label;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
  const char* value = nullptr;
  if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value)
    label = value;
  blkid_free_probe(probe);
  return label;
}

}  // namespace platform
