// The serial-number file on Windows: its bytes go to disk as they are (the C
// runtime's text mode would turn 0A into 0D 0A and stop reading at 1A), it is
// made only where nothing stands yet, and only the very file written is taken
// back and deleted.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "format/SerialNumberFile.h"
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
  WrittenSerialNumberFile written;
  bool alreadyThere = false;
  ASSERT_TRUE(platform::WriteNewOwnFile(path, bytes, written, alreadyThere, error)) << error;
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
  auto read = platform::TakeBackOwnFile(written, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, bytes);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(OwnFileOnWindows, AFileAlreadyThereIsLeftAloneAndOursIsNoOneElsesToWrite) {
  const std::string path = dir + "\\SN_update.sn";
  std::ofstream(path, std::ios::binary) << "theirs";
  WrittenSerialNumberFile written;
  bool alreadyThere = false;
  std::string error;
  EXPECT_FALSE(platform::WriteNewOwnFile(path, {1, 2, 3}, written, alreadyThere, error));
  EXPECT_TRUE(alreadyThere) << error;
  EXPECT_EQ(std::filesystem::file_size(path), 6u);
  std::filesystem::remove(path);

  ASSERT_TRUE(platform::WriteNewOwnFile(path, {1, 2, 3}, written, alreadyThere, error)) << error;
  // Ours is held open until it is taken back: no other program can write it meanwhile.
  HANDLE other = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  auto read = platform::TakeBackOwnFile(written, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(path)) << "taken back, it is gone";
}

TEST_F(OwnFileOnWindows, AFolderInItsPlaceIsRefused) {
  const std::string path = dir + "\\SN_update.sn";
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  std::string error;
  WrittenSerialNumberFile written;
  bool alreadyThere = false;
  EXPECT_FALSE(platform::WriteNewOwnFile(path, {1, 2, 3}, written, alreadyThere, error));
  EXPECT_TRUE(alreadyThere);
  EXPECT_FALSE(error.empty());
}

}  // namespace
