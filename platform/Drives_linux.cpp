// Gathers the raw facts about block devices from the system: udev for the devices
// and their disks, /proc/mounts and /proc/swaps read as text, libblkid for the
// volume label. The choice and order are made by the pure functions beside it.
// The once-a-second drive watch does not gather them anew each time: where
// udevd runs, a udev monitor says when a block device came or went and the
// mount table says when it changed, and only then is the list made again.
#include <blkid/blkid.h>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Drives.h"
#include "platform/UdevMonitor_linux.h"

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

namespace {

std::vector<DriveDescriptor> GatherDriveCandidates(const std::string& mounts, const std::string& swaps) {
  return OrderDriveCandidates(ListBlockDevices(), ParseMountTable(mounts), ParseSwapTable(swaps));
}

std::vector<DriveDescriptor> GatherDriveCandidates() {
  return GatherDriveCandidates(ReadTextFile("/proc/mounts"), ReadTextFile("/proc/swaps"));
}

// The candidates, kept until a block device comes or goes or the mount table
// changes. Without udevd no event ever comes: then the kernel's list of block
// devices and the mount and swap tables are read at every call (three small
// files), and the devices are enumerated again only when one of them changed.
class CandidateWatch {
 public:
  CandidateWatch() : m_devices("block") {
    if (!m_devices.Active()) return;
    // The mount table signals a change as an exceptional condition on poll.
    m_mounts = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
  }
  ~CandidateWatch() {
    if (m_mounts >= 0) close(m_mounts);
  }

  std::vector<DriveDescriptor> List() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mounts < 0) return ListWithoutEvents();
    const bool devices = m_devices.Drain();
    const bool mounts = MountsChanged();
    if (devices || mounts || !m_valid) {
      m_candidates = GatherDriveCandidates();
      m_valid = true;
    }
    return m_candidates;
  }

 private:
  std::vector<DriveDescriptor> ListWithoutEvents() {
    const std::string partitions = ReadTextFile("/proc/partitions");
    std::string mounts = ReadTextFile("/proc/mounts"), swaps = ReadTextFile("/proc/swaps");
    // A kernel without /proc/partitions says nothing of its devices: enumerate.
    if (partitions.empty() || !m_valid || partitions != m_partitions || mounts != m_mountsText ||
        swaps != m_swapsText) {
      m_candidates = GatherDriveCandidates(mounts, swaps);
      m_partitions = partitions;
      m_mountsText = std::move(mounts);
      m_swapsText = std::move(swaps);
      m_valid = true;
    }
    return m_candidates;
  }
  bool MountsChanged() {
    pollfd p{m_mounts, POLLPRI, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR))) return false;
    // Reading the table through this descriptor acknowledges the change.
    char buf[4096];
    lseek(m_mounts, 0, SEEK_SET);
    while (read(m_mounts, buf, sizeof buf) > 0) {
    }
    return true;
  }

  std::mutex m_mutex;
  UdevMonitor m_devices;
  int m_mounts = -1;  // open only with the monitor: the two together say when to list again
  std::vector<DriveDescriptor> m_candidates;
  bool m_valid = false;
  std::string m_partitions, m_mountsText, m_swapsText;  // as last read, without udevd
};

}  // namespace

std::vector<DriveDescriptor> ListDriveCandidates() {
  static CandidateWatch watch;
  return watch.List();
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
