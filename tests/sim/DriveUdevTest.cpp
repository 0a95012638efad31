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

#include "core/BuildSettings.h"
#include "tests/sim/DriveRig.h"
#include "tests/support/TestSupport.h"

namespace {

class DriveUdevTest : public ::testing::Test {
 protected:
  DriveUdevTest() {
    scratch = testsupport::MakeScratchDir("udev");
    // A killed run leaves its testbed here. GLib reads TMPDIR once per process,
    // so the folder is one for all the tests of the process, and stays.
    static const std::string testbeds = testsupport::MakeScratchDir("udev-testbeds");
    setenv("TMPDIR", testbeds.c_str(), 1);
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

  // The detector's volume: a copy of the rig's FAT image (label and marker) put
  // behind /dev/sdb1 as umockdev wants it (a hard link with the sticky bit).
  // Its path, or empty when it cannot be linked.
  std::string PutBehindSdb1(const driverig::DriveRig& rig) {
    const std::string image = dir + "/detector.img";
    std::filesystem::copy_file(rig.image, image);
    chmod(image.c_str(), 01644);
    std::filesystem::remove(dir + "/dev/sdb1");
    return link(image.c_str(), (dir + "/dev/sdb1").c_str()) == 0 ? image : std::string();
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

  driverig::DriveRig rig("K-ST0012345");
  const std::string image = PutBehindSdb1(rig);
  ASSERT_FALSE(image.empty());

  const std::string mnt = scratch + "/media";
  for (const char* m : {"/stick", "/detector", "/boot-disk"}) std::filesystem::create_directories(mnt + m);
  const std::string fixed = "/dev/sda1 / ext4 rw 0 0\n/dev/sdd1 /boot vfat rw 0 0\n/dev/sdc1 " + mnt +
                            "/stick vfat rw 0 0\n";
  WriteMounts(fixed);  // the detector is not attached yet

  setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
  driverig::Child cli({DRIVE_UPDATER_CLI, "--verbose", "--update-server", "http://127.0.0.1:9", "--config-server",
                       "https://127.0.0.1:9", "--wait", "20"});
  unsetenv("LD_PRELOAD");
  ASSERT_TRUE(cli.WaitForOutput("api_config.php", 20)) << cli.Output();        // the start-up is over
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
  EXPECT_NE(out.find("identified KorvexSolT on drive " + mnt +
                     "/detector/, label \"K-ST0012345\", serial number 12345"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("/dev/sda1 at"), std::string::npos);
  EXPECT_EQ(out.find("/dev/sdd1 at"), std::string::npos);
}

// A port named with --port is the only detector the run takes: a marked drive
// that discovery can see (here attached before the start, which would hold the
// serial scan off while it stays) is never examined, and --list says so.
TEST_F(DriveUdevTest, AGivenPortIsTheDetectorAndNoDriveIsExamined) {
  GError* error = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_file(testbed, DRIVE_UMOCKDEV_RIG, &error)) << (error ? error->message : "");
  driverig::DriveRig rig("K-ST0012345");
  const std::string image = PutBehindSdb1(rig);
  ASSERT_FALSE(image.empty());
  const std::string mnt = scratch + "/detector";
  std::filesystem::create_directories(mnt);
  WriteMounts("/dev/sdb1 " + mnt + " vfat rw,nosuid 0 0\n");
  const std::vector<uint8_t> imageBefore = driverig::ReadFile(image);

  std::ofstream(scratch + "/ucode") << settings::ServerAccessCode;
  driverig::Child server({DRIVE_UPDATE_SERVER_SIM, "--ucode-file", scratch + "/ucode", "--key", "abcdef0", "--size",
                          "voice=3000", "--size", "database=3000", "--size", "radar=1000", "--size", "firmware=3000"});
  std::string url = server.FirstLine();
  url = url.substr(0, url.find(' '));
  driverig::Child detector({DRIVE_DETECTOR_SIM, "--model", "KorvexSolT", "--serial", "12345"});
  const std::string pty = detector.FirstLine();
  ASSERT_FALSE(pty.empty());

  setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
  driverig::Child list({DRIVE_UPDATER_CLI, "--list", "--port", pty});
  driverig::Child cli({DRIVE_UPDATER_CLI, "--verbose", "--port", pty, "--update-server", url, "--config-server",
                       "https://127.0.0.1:9", "--wait", "20"});
  unsetenv("LD_PRELOAD");

  EXPECT_EQ(list.Wait(20), 0) << list.Output();
  EXPECT_NE(list.Output().find("Drives:\n  not looked for: --port names the detector\n"), std::string::npos)
      << list.Output();
  EXPECT_EQ(list.Output().find("/dev/sdb1"), std::string::npos) << list.Output();

  EXPECT_EQ(cli.Wait(90), 0) << cli.Output();
  const std::string out = cli.Output();
  EXPECT_NE(out.find("Updater: Updating OK"), std::string::npos) << out;
  EXPECT_EQ(out.find("/dev/sdb1"), std::string::npos) << out;
  EXPECT_EQ(out.find("reconnect"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(mnt + "/test.msc"));
  EXPECT_EQ(driverig::ReadFile(image), imageBefore);
}

}  // namespace
