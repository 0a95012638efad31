// The mount and swap tables as the kernel writes them, and the choice and order
// of the drives that are examined: saved samples.
#include <gtest/gtest.h>

#include "platform/Drives.h"

namespace {

using platform::BlockDevice;

// Feeds fixed samples of the two kernel tables through the parsers, then hands the parsed entries
// with a hand-made device list to OrderDriveCandidates. The device paths join the three inputs: a
// device is matched by path to its mount entry or swap entry. No real drive or system table is
// read, so the results depend on these texts alone.
const char* const kMounts =
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
    "/dev/nvme0n1p1 /boot/efi vfat rw,relatime 0 0\n"
    "/dev/sdb1 /media/user/K-ST0012345 vfat rw,nosuid,nodev 0 0\n"
    "/dev/sdc1 /media/user/My\\040Stick vfat rw,nosuid,nodev 0 0\n"
    "/dev/sdd1 /home ext4 rw,relatime 0 0\n"
    "/dev/sde1 /mnt/data ext4 rw,relatime 0 0\n"
    "/dev/sdf1 /media/user/CARD vfat rw 0 0\n";

// The first line is column headings, which the parser must skip; a device path ends at the padding
// that follows it.
const char* const kSwaps =
    "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
    "/dev/sdg2                               partition\t2097148\t\t0\t\t-2\n";

TEST(DriveCandidates, ParsesTheMountTable) {
  auto m = platform::ParseMountTable(kMounts);
  // The sysfs line counts too, so an index here is the line's place in the sample.
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[1].device, "/dev/nvme0n1p2");
  EXPECT_EQ(m[1].mountPoint, "/");
  EXPECT_EQ(m[3].fsType, "vfat");
  // The sample holds a backslash and the digits 040, octal for 32, which is a space.
  EXPECT_EQ(m[4].mountPoint, "/media/user/My Stick");
  EXPECT_EQ(platform::ParseSwapTable(kSwaps), std::vector<std::string>{"/dev/sdg2"});
}

TEST(DriveCandidates, OrderAndExclusions) {
  const std::vector<BlockDevice> devices = {
      {"/dev/nvme0n1", "/dev/nvme0n1", false, "nvme", ""},
      {"/dev/nvme0n1p2", "/dev/nvme0n1", false, "nvme", ""},
      {"/dev/nvme0n1p1", "/dev/nvme0n1", false, "nvme", ""},
      {"/dev/sdb", "/dev/sdb", true, "usb", ""},
      {"/dev/sdb1", "/dev/sdb", true, "usb", "K-ST0012345"},
      {"/dev/sdc1", "/dev/sdc", false, "usb", "My Stick"},  // a USB disk not flagged removable
      {"/dev/sdd1", "/dev/sdd", true, "usb", "HOME"},       // removable but holds /home
      {"/dev/sde1", "/dev/sde", false, "ata", "DATA"},      // a fixed disk: never examined
      {"/dev/sdf1", "/dev/sdf", true, "", "CARD"},          // a removable card reader
      {"/dev/sdg1", "/dev/sdg", true, "usb", ""},           // not mounted
      {"/dev/sdg2", "/dev/sdg", true, "usb", ""},           // swap
  };
  auto swaps = platform::ParseSwapTable(kSwaps);
  auto c = platform::OrderDriveCandidates(devices, platform::ParseMountTable(kMounts), swaps);
  // Three of eleven devices remain, in the reverse of their order in both lists. sdc1 qualifies by
  // "usb" without the removable flag, sdf1 by the flag without a transport.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].volume, "/dev/sdf1");
  EXPECT_EQ(c[0].root, "/media/user/CARD/");
  EXPECT_EQ(c[1].volume, "/dev/sdc1");
  EXPECT_EQ(c[1].root, "/media/user/My Stick/");
  EXPECT_EQ(c[2].volume, "/dev/sdb1");
  EXPECT_EQ(c[2].label, "K-ST0012345");
  EXPECT_EQ(c[2].disk, "/dev/sdb");
}

// This mount point already ends in a slash, whereas "/media/user/CARD" above gains one.
TEST(DriveCandidates, RootMountGivesTrailingSlashOnce) {
  const std::vector<BlockDevice> devices = {{"/dev/sdb1", "/dev/sdb", true, "usb", ""}};
  auto c = platform::OrderDriveCandidates(devices, platform::ParseMountTable("/dev/sdb1 /mnt/ vfat rw 0 0\n"), {});
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].root, "/mnt/");
}

}  // namespace
