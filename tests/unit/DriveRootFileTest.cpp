// The drive root file on real folders: what stands in place of "test.msc" is
// refused and left as it is unless it is a regular file of the folder alone, and
// the read-back tells a file that differs from the data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/DriveFile.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class DriveRootFileTest : public ::testing::Test {
 protected:
  DriveRootFileTest() {
    fs::create_directories(root);
    std::ofstream(elsewhere) << "kept";
  }
  ~DriveRootFileTest() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string dir = testsupport::MakeScratchDir("rootfile");
  std::string root = dir + "/root";
  std::string elsewhere = dir + "/elsewhere.bin";
  std::string inPlace = root + "/test.msc";
};

TEST_F(DriveRootFileTest, RefusesWhatIsNotARegularFileOfTheFolderAlone) {
  const struct {
    const char* name;
    void (*make)(const std::string& target, const std::string& at);
  } cases[] = {
      {"symbolic link", [](const std::string& t, const std::string& at) { fs::create_symlink(t, at); }},
      {"dangling link", [](const std::string& t, const std::string& at) { fs::create_symlink(t + ".none", at); }},
      {"hard link", [](const std::string& t, const std::string& at) { fs::create_hard_link(t, at); }},
      {"folder", [](const std::string&, const std::string& at) { fs::create_directory(at); }},
      {"FIFO", [](const std::string&, const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(inPlace);
    c.make(elsewhere, inPlace);
    platform::DriveRootFile file;
    std::string error;
    EXPECT_FALSE(file.Create(root, "test.msc", &error));  // a FIFO must not hold the open either
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(testsupport::ReadFile(elsewhere), "kept");
    EXPECT_FALSE(fs::exists(elsewhere + ".none"));
  }
}

TEST_F(DriveRootFileTest, EmptiesAFileOfItsOwnAndReadsItBack) {
  std::ofstream(inPlace) << "an older and longer file";
  const std::string data = "BRMSC";
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  platform::DriveRootFile file;
  std::string error;
  ASSERT_TRUE(file.Create(root, "test.msc", &error)) << error;
  ASSERT_TRUE(file.WriteAt(0, bytes, data.size(), &error)) << error;
  ASSERT_TRUE(file.SyncAndClose(&error)) << error;
  EXPECT_EQ(testsupport::ReadFile(inPlace), data);

  EXPECT_TRUE(platform::VerifyDriveRootFile(root, "test.msc", bytes, data.size(), &error)) << error;
  const std::string other = "BRMSX";
  EXPECT_FALSE(platform::VerifyDriveRootFile(root, "test.msc", reinterpret_cast<const uint8_t*>(other.data()),
                                             other.size(), &error));
  EXPECT_FALSE(platform::VerifyDriveRootFile(root, "test.msc", bytes, data.size() - 1, &error));  // longer on the drive
  const std::string longer = data + "!";
  EXPECT_FALSE(platform::VerifyDriveRootFile(root, "test.msc", reinterpret_cast<const uint8_t*>(longer.data()),
                                             longer.size(), &error));  // shorter on the drive
}

}  // namespace
