#include "format/SerialNumberFile.h"

#include <cstring>

#include "format/DetectorFileHeader.h"
#include "format/UpdateFileKind.h"

namespace {

constexpr uint32_t kDriveDataOffset = 0x00020000;        // 131,072
constexpr uint32_t kSerialQuillDataOffset = 0x007E0000;  // 8,257,536
constexpr uint32_t kSerialDataOffset = 0x007F0000;       // 8,323,072
constexpr size_t kSerialTextLength = 7;

}  // namespace

std::vector<uint8_t> BuildSerialNumberFile(uint8_t linkKind, bool korvexQuill, const std::string& serialNumber) {
  std::vector<uint8_t> file(kDetectorHeaderSize, 0);
  const bool serialLink = linkKind == LinkSerial;
  WriteDetectorFileHeader(file.data(), {serialLink ? kFileTypePlaced : kFileTypeFirmware,
                                        !serialLink   ? kDriveDataOffset
                                        : korvexQuill ? kSerialQuillDataOffset
                                                      : kSerialDataOffset,
                                        static_cast<uint32_t>(kSerialTextLength)});
  std::memcpy(file.data() + 7, "TAVRO", 5);
  file[kHeaderMarkOffset] = kHeaderMarkBuilt;

  std::string text;
  for (size_t n = serialNumber.size(); n < kSerialTextLength; ++n) text += '0';
  text += serialNumber;
  text.resize(kSerialTextLength, '\0');
  file.insert(file.end(), text.begin(), text.end());
  return file;
}

bool IsFiveDigitSerialNumber(const std::string& text) {
  if (text.size() != 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string SerialNumberFileLostText(const std::string& reason) {
  return std::string("The serial number file ") + kSerialNumberFileName + " is not the one this updater wrote (" +
         reason + "): the serial number is not loaded.";
}
