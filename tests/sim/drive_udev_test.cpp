// Drive discovery through the real libudev, mount-table and libblkid code under
// umockdev: the console front end with no --drive finds the detector among the
// mocked block devices, examines them last first, never the system's own disks,
// and identifies it from the label of the image behind its node.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/sim/drive_rig.h"
#include "tests/support/TestSupport.h"

namespace {

class DriveUdevTest : public ::testing::Test {
 protected:
  DriveUdevTest() {
    scratch = testsupport::MakeScratchDir("udev");
    setenv("TMPDIR", scratch.c_str(), 1);  // a killed run leaves its testbed here
    testbed = umockdev_testbed_new();
    dir = umockdev_testbed_get_root_dir(testbed);
  }
  ~DriveUdevTest() override {
    g_object_unref(testbed);
    unsetenv("UMOCKDEV_DIR");
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }

  void WriteMounts(const std::string& text) {
    std::filesystem::create_directories(dir + "/proc");
    std::ofstream(dir + "/proc/mounts") << text;
  }

  std::string scratch;
  UMockdevTestbed* testbed = nullptr;
  std::string dir;
};

TEST_F(DriveUdevTest, FindsAndIdentifiesTheDetectorWithoutDriveOption) {
  GError* error = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, DRIVE_UMOCKDEV_RIG, &error)) << (error ? error->message : "");
  // sda: a fixed ATA disk holding /; sdd: removable USB, but holds /boot;
  // sdc: an ordinary USB stick, examined and passed over (no marker).
  ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, DRIVE_UMOCKDEV_OTHER_DISKS, &error))
      << (error ? error->message : "");

  // The detector's volume: a FAT image with the label and the marker, put
  // behind /dev/sdb1 as the rig describes (a hard link with the sticky bit).
  driverig::DriveRig rig("K-ST0012345");
  const std::string image = dir + "/detector.img";
  std::filesystem::copy_file(rig.image, image);
  chmod(image.c_str(), 01644);
  std::filesystem::remove(dir + "/dev/sdb1");
  ASSERT_EQ(link(image.c_str(), (dir + "/dev/sdb1").c_str()), 0);

  const std::string mnt = scratch + "/media";
  for (const char* m : {"/stick", "/detector", "/boot-disk"}) std::filesystem::create_directories(mnt + m);
  const std::string fixed = "/dev/sda1 / ext4 rw 0 0\n/dev/sdd1 /boot vfat rw 0 0\n/dev/sdc1 " + mnt + "/stick vfat rw 0 0\n";
  WriteMounts(fixed);  // the detector is not attached yet

  setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
  driverig::Child cli({DRIVE_UPDATER_CLI, "--verbose", "--update-server", "http://127.0.0.1:9", "--config-server",
                       "https://127.0.0.1:9", "--wait", "20"});
  unsetenv("LD_PRELOAD");
  ASSERT_TRUE(cli.WaitForOutput("api_config.php", 20)) << cli.Output();  // the start-up is over
  WriteMounts(fixed + "/dev/sdb1 " + mnt + "/detector vfat rw,nosuid 0 0\n");  // plugged in and mounted

  ASSERT_TRUE(cli.WaitForOutput("identified", 20)) << cli.Output();
  cli.Wait(30);
  const std::string out = cli.Output();
  EXPECT_NE(out.find("drives examined, in order: /dev/sdc1 at " + mnt + "/stick/; no detector drive"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("drives examined, in order: /dev/sdc1 at " + mnt + "/stick/; /dev/sdb1 at " + mnt +
                     "/detector/; detector drive /dev/sdb1, label \"K-ST0012345\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("identified KorvexSolT on drive " + mnt + "/detector/, label \"K-ST0012345\", serial number 12345"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("/dev/sda1 at"), std::string::npos);
  EXPECT_EQ(out.find("/dev/sdd1 at"), std::string::npos);
}

}  // namespace
