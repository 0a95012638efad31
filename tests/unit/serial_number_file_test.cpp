// The serial-number file and INPUT's checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/ControlIds.h"
#include "drive/SerialNumberFile.h"
#include "tests/support/DialogFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// The serial-number file is tested at three levels: the bytes built for a link and model, the file
// on disk, and the dialog's INPUT handler. The disk tests share one path and run create, write,
// then read-and-delete. The dialog tests set m_strSerialNumber, call OnInput and then look at the
// message boxes, the file and the global device state. They work inside a scratch directory
// because the file is looked up by a relative name.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

// The file is 1024 bytes followed by 7 serial characters, 1031 in all. The link decides the file
// type, while the quill flag changes the offset only on the serial link.
TEST(SerialNumberFile, LayoutByLinkAndModel) {
  struct Case {
    const char* name;
    uint8_t link;
    bool quill;
    uint8_t fileType;
    std::vector<uint8_t> offset;
  } cases[] = {
      {"drive", LinkDrive, false, 1, Bytes({0x00, 0x00, 0x02, 0x00})},
      {"drive quill", LinkDrive, true, 1, Bytes({0x00, 0x00, 0x02, 0x00})},
      {"serial quill", LinkSerial, true, 2, Bytes({0x00, 0x00, 0x7E, 0x00})},
      {"serial other", LinkSerial, false, 2, Bytes({0x00, 0x00, 0x7F, 0x00})},
  };
  for (const auto& c : cases) {
    auto file = BuildSerialNumberFile(c.link, c.quill, "12345");
    ASSERT_EQ(file.size(), 1031u) << c.name;
    // The explicit length 6 keeps the NUL in the expected string; without it the literal would end
    // after five characters.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), std::string("BRMSC\0", 6)) << c.name;
    EXPECT_EQ(std::string(file.begin() + 7, file.begin() + 12), "TAVRO") << c.name;
    EXPECT_EQ(file[256], '$') << c.name;
    EXPECT_EQ(file[258], c.fileType) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 259, file.begin() + 263), c.offset) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 263, file.begin() + 267), Bytes({7, 0, 0, 0})) << c.name;
    // Five characters are padded on the left with two '0' characters to fill the seven that bytes
    // 263 to 266 announce.
    EXPECT_EQ(std::string(file.end() - 7, file.end()), "0012345") << c.name;
    // These are the zero bytes next to the fields: 6 and 12 surround TAVRO, 255 and 257 surround
    // '$', and 267 and 1023 are the first and last of the gap before the serial.
    for (size_t i : {6, 12, 255, 257, 267, 1023}) EXPECT_EQ(file[i], 0) << c.name << " byte " << i;
  }
  // The builder accepts letters; the digits-only rule is enforced in OnInput.
  auto letters = BuildSerialNumberFile(LinkSerial, false, "ABCDE");
  EXPECT_EQ(std::string(letters.end() - 7, letters.end()), "00ABCDE");
}

class SerialNumberFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("snfile");
    path = dir + "/" + kSerialNumberFileName;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir, path;
};

TEST_F(SerialNumberFileOnDisk, WrittenReadBackAndDeleted) {
  std::string error;
  auto bytes = BuildSerialNumberFile(LinkDrive, false, "54321");
  ASSERT_TRUE(CreateEmptySerialNumberFile(path, error)) << error;
  ASSERT_TRUE(WriteSerialNumberFile(path, bytes, error)) << error;
  auto read = ReadAndDeleteSerialNumberFile(path, error);
  // This has to be an ASSERT, because the next check dereferences the result.
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, bytes);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(ReadAndDeleteSerialNumberFile(path, error)) << "a missing file reads as nothing";
}

// Following the link on a write would overwrite the target, and following it on a read would
// return foreign content. The three calls run in turn on one path, so the test fixes that the link
// is gone after the last of them, not which call removed it.
TEST_F(SerialNumberFileOnDisk, ALinkInItsPlaceIsNeitherFollowedNorRead) {
  const std::string target = dir + "/elsewhere";
  std::ofstream(target) << "precious";
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  std::string error;
  EXPECT_FALSE(CreateEmptySerialNumberFile(path, error));
  EXPECT_FALSE(WriteSerialNumberFile(path, {1, 2, 3}, error));
  EXPECT_FALSE(ReadAndDeleteSerialNumberFile(path, error));
  std::ifstream in(target);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "precious") << "the link's target is untouched";
  EXPECT_FALSE(std::filesystem::is_symlink(path)) << "the link is removed with the file's name";
}

class InputTest : public testsupport::DialogTest {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("input");
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    // The current directory belongs to the whole process, so it is restored before the scratch
    // directory is deleted; otherwise later tests would start in a directory that no longer
    // exists.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path old;
  std::string dir;
};

TEST_F(InputTest, ChecksComeBeforeAnyFile) {
  // Four of the rejected inputs are exactly five bytes long, so a length check alone would let
  // them through. The literal "\xD9" "1234" is split because a hex escape would otherwise swallow
  // the digits after it. The last case is a valid number, which shows the connection check.
  struct Case {
    const char* typed;
    int connected;
    const char* message;
  } cases[] = {{"1234", 1, "Warning : Serial number must be 5 digits"},
               {"", 1, "Warning : Serial number must be 5 digits"},
               // Only digits: a detector given letters could never be identified by them.
               {"ABCDE", 1, "Warning : Serial number must be 5 digits"},
               {"1234x", 1, "Warning : Serial number must be 5 digits"},
               {" 1234", 1, "Warning : Serial number must be 5 digits"},
               {"\xD9" "1234", 1, "Warning : Serial number must be 5 digits"},
               {"12345", 0, "Please connect the device"}};
  for (const auto& c : cases) {
    // The recorder keeps adding texts, so it is emptied for the count of one to hold in each case.
    boxes.texts.clear();
    DetectorConnected = c.connected;
    dlg.m_strSerialNumber = c.typed;
    dlg.OnInput();
    ASSERT_EQ(boxes.texts.size(), 1u) << c.typed;
    EXPECT_EQ(boxes.texts[0], c.message);
    EXPECT_FALSE(std::filesystem::exists(kSerialNumberFileName)) << c.typed;
    EXPECT_EQ(SerialKnown.load(), 0);
  }
}

TEST_F(InputTest, AFileThatCannotBeWrittenIsReportedAndNoWorkerRuns) {
  DetectorConnected = 1;
  LinkKind = LinkNone;  // no worker would delete the file
  // A directory cannot be opened for writing even by root, so the failure does not depend on the
  // rights the tests run with.
  std::filesystem::create_directory(kSerialNumberFileName);  // the name is taken by a directory
  dlg.m_strSerialNumber = "12345";
  dlg.OnInput();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("SN_update.sn cannot be written"), std::string::npos) << boxes.texts[0];
  EXPECT_EQ(SerialKnown.load(), 0);
  EXPECT_FALSE(window.IsControlEnabled(IDC_INPUT));
}

TEST_F(InputTest, WithNoLinkTheFileStaysAndTheStateChanges) {
  DetectorConnected = 1;
  LinkKind = LinkNone;
  dlg.m_strSerialNumber = "12345";
  dlg.OnInput();
  EXPECT_TRUE(boxes.texts.empty());
  // With LinkNone nothing consumes the file, so its full size can still be measured after OnInput
  // returns.
  EXPECT_EQ(std::filesystem::file_size(kSerialNumberFileName), 1031u);
  EXPECT_STREQ(DetectorSerial, "12345");
  EXPECT_EQ(SerialKnown.load(), 1);
  EXPECT_EQ(LinkState.load(), 0);
  EXPECT_FALSE(window.IsControlVisible(IDC_INPUT));
  EXPECT_FALSE(window.IsControlEnabled(IDC_SERIAL_NUMBER));
}

}  // namespace
