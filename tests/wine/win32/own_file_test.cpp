// The serial-number file on Windows: its bytes go to disk as they are (the C
// runtime's text mode would turn 0A into 0D 0A and stop reading at 1A), and
// anything but a regular file in its place is refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "drive/SerialNumberFile.h"
#include "tests/support/TestSupport.h"

namespace {

class OwnFileOnWindows : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::MakeScratchDir("ownfile"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(OwnFileOnWindows, BytesGoToDiskAndComeBackUnchanged) {
  const std::string path = dir + "\\SN_update.sn";
  const std::vector<uint8_t> bytes = {'B', 0x0A, 0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x1A, 'Z'};
  std::string error;
  ASSERT_TRUE(CreateEmptySerialNumberFile(path, error)) << error;
  ASSERT_TRUE(WriteSerialNumberFile(path, bytes, error)) << error;
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
  auto read = ReadAndDeleteSerialNumberFile(path, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, bytes);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(OwnFileOnWindows, AFolderInItsPlaceIsRefused) {
  const std::string path = dir + "\\SN_update.sn";
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  std::string error;
  EXPECT_FALSE(CreateEmptySerialNumberFile(path, error));
  EXPECT_FALSE(WriteSerialNumberFile(path, {1, 2, 3}, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
