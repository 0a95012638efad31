/*
 * Checks the detector file header and the load command sector byte by byte. HeaderWith builds
 * zero-filled files that carry a chosen six-byte marker, and the header tests read these back or
 * let WriteDetectorFileHeader fill in the fields first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "format/DetectorFileHeader.h"

namespace {

std::vector<uint8_t> HeaderWith(const char* marker6, size_t size = kDetectorHeaderSize) {
  std::vector<uint8_t> file(size, 0);
  // Copies by count, because the marker's own zero byte would end a string copy. marker6 must
  // point to at least six bytes.
  for (int i = 0; i < 6 && i < static_cast<int>(size); ++i) file[i] = static_cast<uint8_t>(marker6[i]);
  return file;
}

TEST(DetectorFileHeader, MarkerNeedsItsZeroByte) {
  struct Case {
    const char* marker;
    bool correct;
  } cases[] = {{"BRMSC\0", true}, {"BRMSCX", false}, {"BRMSc\0", false}, {"\0\0\0\0\0\0", false}};
  for (const auto& c : cases) {
    auto file = HeaderWith(c.marker);
    EXPECT_EQ(HasDetectorMarker(file.data(), file.size()), c.correct) << c.marker;
    EXPECT_EQ(ReadDetectorFileHeader(file.data(), file.size()).has_value(), c.correct) << c.marker;
  }
}

TEST(DetectorFileHeader, FieldsAreLittleEndianAtTheirOffsets) {
  auto file = HeaderWith("BRMSC\0");
  WriteDetectorFileHeader(file.data(), {1, 131072, 7});
  EXPECT_EQ(file[258], 1);
  // 131072 is 0x00020000, so its lowest byte comes first as 0, 0, 2, 0. The one-byte type at 258
  // puts this field at the odd offset 259.
  EXPECT_EQ((std::vector<uint8_t>(file.begin() + 259, file.begin() + 263)), (std::vector<uint8_t>{0, 0, 2, 0}));
  EXPECT_EQ((std::vector<uint8_t>(file.begin() + 263, file.begin() + 267)), (std::vector<uint8_t>{7, 0, 0, 0}));
  auto h = ReadDetectorFileHeader(file.data(), file.size());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->FileType, 1);
  EXPECT_EQ(h->DataOffset, 131072u);
  EXPECT_EQ(h->DataLength, 7u);
}

TEST(DetectorFileHeader, FileShorterThanItsHeaderIsNotCorrect) {
  // The marker is correct and only the last header byte is missing, so the length alone decides.
  auto file = HeaderWith("BRMSC\0", kDetectorHeaderSize - 1);
  EXPECT_FALSE(ReadDetectorFileHeader(file.data(), file.size()));
}

TEST(LoadCommandSector, IsMarkerThenThreeThenZeros) {
  auto sector = LoadCommandSector();
  auto marker = LoadCommandMarker();
  ASSERT_EQ(sector.size(), 512u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sector[i], marker[i]);
  EXPECT_EQ(sector[4], 3);
  for (size_t i = 5; i < sector.size(); ++i) ASSERT_EQ(sector[i], 0) << "byte " << i;
  EXPECT_EQ(LoadCommandSector(), sector) << "every load command carries the same marker";
}

}  // namespace
