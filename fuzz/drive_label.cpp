// The drive's marker sector and volume label. Input: byte 0 gives how many
// bytes of the label buffer are handed over (0 to 20) and byte 1 the size of
// the serial-number buffer (0 to 16); the rest is the label text as the volume
// reports it, which the drive scan copies into its 20-byte zero-filled buffer
// (19 characters at most), and also the sector that must begin with the marker.
// The model and serial number are compared with the label layout worked out
// again here; the buffers sit in heap blocks of exactly the sizes given.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/DeviceState.h"
#include "format/DetectorFileHeader.h"
#include "format/DriveLabel.h"
#include "fuzz/FuzzCheck.h"

namespace {

const char* ExpectedModel(const char* label, size_t size) {
  static const char* const kCodes[][2] = {
      {"OLVA", "Olvanta"},    {"OLVB", "OlvantaQT"},  {"K-SR", "KorvexSolRay"},
      {"K-ST", "KorvexSolT"}, {"K-NV", "KorvexSolN"}, {"KARC", "KorvexArc"},
  };
  if (size >= 4)
    for (const auto& c : kCodes)
      if (std::memcmp(label, c[0], 4) == 0) return c[1];
  return "KorvexSol";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t labelSize = data[0] % (DriveLabelSize + 1);
  const size_t serialSize = data[1] % (DetectorSerialSize + 1);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  const bool marked = text.size() >= 6 && std::memcmp(text.data(), "BRMSC\0", 6) == 0;
  FUZZ_CHECK(HasDetectorMarker(data + 2, size - 2) == marked);

  // As the drive scan fills DriveLabel from the volume's label.
  char driveLabel[DriveLabelSize] = {};
  std::strncpy(driveLabel, text.c_str(), DriveLabelSize - 1);
  auto label = std::make_unique<char[]>(labelSize);
  std::memcpy(label.get(), driveLabel, labelSize);

  const char* model = DriveModelFromLabel(label.get(), labelSize);
  FUZZ_CHECK(std::strcmp(model, ExpectedModel(label.get(), labelSize)) == 0);

  auto serial = std::make_unique<char[]>(serialSize);
  std::memset(serial.get(), 'x', serialSize);
  DriveSerialFromLabel(label.get(), labelSize, serial.get(), serialSize);
  // Seven characters from character 6 on, up to the label's end, and zeros after.
  std::string expected;
  for (size_t i = 0; i < 7 && i + 1 < serialSize; ++i) {
    const size_t at = 6 + i;
    if (at >= labelSize || label[at] == '\0') break;
    expected += label[at];
  }
  for (size_t i = 0; i < serialSize; ++i) FUZZ_CHECK(serial[i] == (i < expected.size() ? expected[i] : '\0'));
  return 0;
}
