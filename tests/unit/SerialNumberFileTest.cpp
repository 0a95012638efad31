// The serial-number file and INPUT's checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/ControlIds.h"
#include "format/SerialNumberFile.h"
#include "tests/support/DialogFixture.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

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
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), std::string("BRMSC\0", 6)) << c.name;
    EXPECT_EQ(std::string(file.begin() + 7, file.begin() + 12), "TAVRO") << c.name;
    EXPECT_EQ(file[256], '$') << c.name;
    EXPECT_EQ(file[258], c.fileType) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 259, file.begin() + 263), c.offset) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 263, file.begin() + 267), Bytes({7, 0, 0, 0})) << c.name;
    EXPECT_EQ(std::string(file.end() - 7, file.end()), "0012345") << c.name;
    for (size_t i : {6, 12, 255, 257, 267, 1023}) EXPECT_EQ(file[i], 0) << c.name << " byte " << i;
  }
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

void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Whatever stands at the file's name before INPUT writes it belongs to someone
// else (another updater in the same folder): it is neither opened, followed,
// changed nor removed, and the write says that the name is taken.
TEST_F(SerialNumberFileOnDisk, ANameAlreadyTakenIsLeftAlone) {
  const struct {
    const char* what;
    std::function<void(const std::string& path, const std::string& elsewhere)> put;
  } rows[] = {
      {"another updater's file", [](const std::string& path, const std::string&) { Spit(path, "theirs"); }},
      {"a link to a file",
       [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       }},
      {"a dangling link",
       [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(symlink((elsewhere + ".none").c_str(), path.c_str()), 0);
       }},
      {"a folder", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string elsewhere = dir + "/elsewhere";
    Spit(elsewhere, "precious");
    row.put(path, elsewhere);
    const auto before = std::filesystem::symlink_status(path).type();
    const std::string content = std::filesystem::is_regular_file(std::filesystem::symlink_status(path))
                                    ? testsupport::ReadFile(path)
                                    : "";

    WrittenSerialNumberFile written;
    bool alreadyThere = false;
    std::string error;
    EXPECT_FALSE(platform::WriteNewOwnFile(path, BuildSerialNumberFile(LinkDrive, false, "11111"), written,
                                           alreadyThere, error));
    EXPECT_TRUE(alreadyThere) << error;
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before) << "still there, as it was";
    if (before == std::filesystem::file_type::regular) {
      EXPECT_EQ(testsupport::ReadFile(path), content);
    }
    EXPECT_EQ(testsupport::ReadFile(elsewhere), "precious") << "a link's target is untouched";
    std::filesystem::remove_all(path);
    std::filesystem::remove(elsewhere);
  }
}

// Between INPUT and the load worker, the file must stay the one INPUT wrote
// with the bytes it wrote: anything else is not loaded, and only our own file
// is deleted.
TEST_F(SerialNumberFileOnDisk, OnlyTheFileWrittenIsTakenBack) {
  const auto ours = BuildSerialNumberFile(LinkDrive, false, "11111");
  const auto theirs = BuildSerialNumberFile(LinkDrive, false, "22222");
  const std::string theirsText(theirs.begin(), theirs.end());
  const struct {
    const char* what;
    std::function<void(const std::string& path, const std::string& elsewhere)> meddle;
    bool taken;         // our bytes come back
    const char* after;  // what stands at the name afterwards: "", "theirs", "link"
  } rows[] = {
      {"untouched", [](const std::string&, const std::string&) {}, true, ""},
      {"replaced by another file with another number",
       [&](const std::string& path, const std::string&) {
         std::filesystem::remove(path);
         Spit(path, theirsText);
       },
       false, "theirs"},
      {"overwritten in place with another number",
       [&](const std::string& path, const std::string&) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.write(theirsText.data(), static_cast<std::streamsize>(theirsText.size()));
       },
       false, ""},
      {"grown by a byte",
       [](const std::string& path, const std::string&) {
         std::ofstream(path, std::ios::app | std::ios::binary) << 'x';
       },
       false, ""},
      {"cut short", [](const std::string& path, const std::string&) { std::filesystem::resize_file(path, 1024); },
       false, ""},
      {"a link in its place",
       [](const std::string& path, const std::string& elsewhere) {
         std::filesystem::remove(path);
         ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
       },
       false, "link"},
      {"gone", [](const std::string& path, const std::string&) { std::filesystem::remove(path); }, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string elsewhere = dir + "/elsewhere";
    Spit(elsewhere, theirsText);
    WrittenSerialNumberFile written;
    bool alreadyThere = false;
    std::string error;
    ASSERT_TRUE(platform::WriteNewOwnFile(path, ours, written, alreadyThere, error)) << error;
    ASSERT_EQ(testsupport::ReadFile(path), std::string(ours.begin(), ours.end()));
    row.meddle(path, elsewhere);

    error.clear();
    const auto taken = platform::TakeBackOwnFile(written, error);
    if (row.taken) {
      ASSERT_TRUE(taken) << error;
      EXPECT_EQ(*taken, ours);
    } else {
      EXPECT_FALSE(taken) << "never a number this updater did not write";
      EXPECT_FALSE(error.empty());
    }
    const auto type = std::filesystem::symlink_status(path).type();
    if (std::string(row.after) == "theirs") {
      EXPECT_EQ(testsupport::ReadFile(path), theirsText) << "another's file is not ours to delete";
    } else if (std::string(row.after) == "link") {
      EXPECT_EQ(type, std::filesystem::file_type::symlink) << "what took its place is left alone";
    } else {
      EXPECT_EQ(type, std::filesystem::file_type::not_found) << "our own file is deleted";
    }
    EXPECT_EQ(testsupport::ReadFile(elsewhere), theirsText) << "a link's target is untouched";
    std::filesystem::remove(path);
    std::filesystem::remove(elsewhere);
  }
}

class InputTest : public testsupport::DialogTest {
 protected:
  void SetUp() override {
    dir = testsupport::MakeScratchDir("input");
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path old;
  std::string dir;
};

TEST_F(InputTest, ChecksComeBeforeAnyFile) {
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
               {"\xD9"
                "1234",
                1, "Warning : Serial number must be 5 digits"},
               {"12345", 0, "Please connect the device"}};
  for (const auto& c : cases) {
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
  const struct {
    const char* what;
    std::function<void()> put;
    std::string said;
  } rows[] = {
      {"another updater's file", [] { Spit(kSerialNumberFileName, "theirs"); },
       "SN_update.sn is already in the current directory " + std::filesystem::current_path().string() +
           " (another updater may be using it)"},
      {"a directory", [] { std::filesystem::create_directory(kSerialNumberFileName); },
       "SN_update.sn is already in the current directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    boxes.texts.clear();
    DetectorConnected = 1;
    SerialKnown = 0;
    LinkKind = LinkSerial;
    window.EnableControl(IDC_INPUT, true);
    row.put();
    dlg.m_strSerialNumber = "12345";
    dlg.OnInput();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(row.said), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(SerialKnown.load(), 0);
    EXPECT_EQ(SerialNumberLoadState.load(), SerialLoadFailed);
    EXPECT_FALSE(window.IsControlEnabled(IDC_INPUT));
    if (std::filesystem::is_regular_file(kSerialNumberFileName)) {
      EXPECT_EQ(testsupport::ReadFile(kSerialNumberFileName), "theirs") << "never overwritten";
    }
    std::filesystem::remove_all(kSerialNumberFileName);
  }
}

TEST_F(InputTest, WithNoLinkTheFileStaysAndTheStateChanges) {
  DetectorConnected = 1;
  LinkKind = LinkNone;
  dlg.m_strSerialNumber = "12345";
  dlg.OnInput();
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(std::filesystem::file_size(kSerialNumberFileName), 1031u);
  EXPECT_STREQ(DetectorSerial, "12345");
  EXPECT_EQ(SerialKnown.load(), 1);
  EXPECT_EQ(LinkState.load(), 0);
  EXPECT_FALSE(window.IsControlVisible(IDC_INPUT));
  EXPECT_FALSE(window.IsControlEnabled(IDC_SERIAL_NUMBER));
}

}  // namespace
