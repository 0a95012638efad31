// What the drive's label and marker sector tell, and the progress of a file
// written in 512-byte blocks: tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drive/DriveFileWriter.h"
#include "format/DetectorFileHeader.h"
#include "format/DriveLabel.h"

namespace {

struct LabelCase {
  const char* label;
  const char* model;
  const char* serial;
};

TEST(DriveLabel, ModelAndSerialNumber) {
  const LabelCase cases[] = {
      {"OLVA000123", "Olvanta", "0123"},
      {"OLVB0012345", "OlvantaQT", "12345"},
      {"K-SRxx99999", "KorvexSolRay", "99999"},
      {"K-SR", "KorvexSolRay", ""},
      {"k-sr0012345", "KorvexSol", "12345"},  // codes are case-sensitive
      {"K-ST0012345", "KorvexSolT", "12345"},
      {"K-NV0054321", "KorvexSolN", "54321"},
      {"KARC0011111", "KorvexArc", "11111"},
      {"XYZW0012345", "KorvexSol", "12345"},
      {"", "KorvexSol", ""},
      {"K-ST00", "KorvexSolT", ""},                  // six characters: no serial number
      {"K-ST00A1234", "KorvexSolT", "A1234"},        // copied all the same; begins with a letter
      {"K-ST00123456789", "KorvexSolT", "1234567"},  // seven characters at most
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char label[20] = {};
    std::strncpy(label, c.label, sizeof label - 1);
    EXPECT_STREQ(DriveModelFromLabel(label, sizeof label), c.model);
    char serial[16];
    std::memset(serial, 'x', sizeof serial);
    DriveSerialFromLabel(label, sizeof label, serial, sizeof serial);
    EXPECT_STREQ(serial, c.serial);
  }
}

TEST(DriveLabel, MarkerSector) {
  struct MarkerCase {
    std::string bytes;
    bool marked;
  };
  const MarkerCase cases[] = {
      {std::string("BRMSC\0", 6), true},  {std::string("BRMSC\0rest", 10), true},
      {std::string("BRMSCX", 6), false},  // byte 5 not zero
      {std::string("brmsc\0", 6), false}, {std::string("BRMS\0\0", 6), false},
      {std::string(6, '\0'), false},
  };
  for (const auto& c : cases) {
    unsigned char sector[512] = {};
    std::memcpy(sector, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(HasDetectorMarker(sector, sizeof sector), c.marked) << c.bytes;
  }
}

TEST(DriveLabel, BlockProgress) {
  struct ProgressCase {
    uint32_t length;
    uint32_t block;
    int percent;
  };
  const ProgressCase cases[] = {
      {1000, 0, 0}, {1000, 1, 50},  // blocks of 512 and 488 bytes
      {1024, 0, 0}, {1024, 1, 33},  // n is 3
      {512, 0, 0},  {5120, 9, 81}, {0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DriveBlockProgress(c.block, c.length), c.percent) << c.length << " bytes, block " << c.block;
}

}  // namespace
