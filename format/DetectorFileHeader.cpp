#include "format/DetectorFileHeader.h"

#include <cstring>
#include <string>

#include "format/BuildSettings.h"

namespace {
// The zero byte is compared too, so a longer word that begins with BRMSC does not match.
constexpr char kMarker[6] = {'B', 'R', 'M', 'S', 'C', '\0'};
constexpr size_t kFileTypeOffset = 258;
// An odd offset, so the field is handled byte by byte and not through a uint32_t pointer.
constexpr size_t kDataOffsetOffset = 259;
constexpr size_t kDataLengthOffset = 263;
}  // namespace

bool HasDetectorMarker(const uint8_t* data, size_t size) {
  return size >= sizeof kMarker && std::memcmp(data, kMarker, sizeof kMarker) == 0;
}

uint32_t ReadLe32(const uint8_t* p) {
  // Each byte is widened before its shift: left as an int, 0x80 or more shifted by 24 would not
  // fit. Bytes 07 00 00 00 give 7.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::optional<DetectorFileHeader> ReadDetectorFileHeader(const uint8_t* data, size_t size) {
  if (size < kDetectorHeaderSize || !HasDetectorMarker(data, size)) return std::nullopt;
  DetectorFileHeader h;
  h.FileType = data[kFileTypeOffset];
  h.DataOffset = ReadLe32(data + kDataOffsetOffset);
  h.DataLength = ReadLe32(data + kDataLengthOffset);
  return h;
}

DetectorFileCheck CheckDetectorFile(const uint8_t* data, size_t size, uint8_t wantedFileType) {
  const auto header = data ? ReadDetectorFileHeader(data, size) : std::nullopt;
  if (!header) return DetectorFileCheck::NoMarker;
  if (header->FileType != wantedFileType) return DetectorFileCheck::WrongFileType;
  // Summed in 64 bits: in 32, a DataLength of 0xFFFFFFFF plus 1024 would wrap to 1023 and pass. A
  // DataLength of 7 needs 1031 bytes; extra bytes at the end are accepted.
  if (static_cast<uint64_t>(header->DataLength) + kDetectorHeaderSize > size) return DetectorFileCheck::DataNotHeld;
  return DetectorFileCheck::Correct;
}

std::string DescribeDetectorFileCheck(const uint8_t* data, size_t size, uint8_t wantedFileType) {
  switch (CheckDetectorFile(data, size, wantedFileType)) {
    case DetectorFileCheck::Correct: return "correct";
    case DetectorFileCheck::NoMarker:
      return size < kDetectorHeaderSize ? "shorter than a header (" + std::to_string(size) + " bytes)"
                                        : std::string("no header marker");
    case DetectorFileCheck::WrongFileType:
      // This index is in bounds because the verdict is reached only after a header was parsed, so
      // at least 1024 bytes are held.
      return "FileType " + std::to_string(data[kFileTypeOffset]) + " where " + std::to_string(wantedFileType) +
             " is needed";
    case DetectorFileCheck::DataNotHeld:
      return "DataLength " + std::to_string(ReadLe32(data + kDataLengthOffset)) + " exceeds the " +
             std::to_string(size) + " bytes held";
  }
  return {};
}

void WriteDetectorFileHeader(uint8_t* header, const DetectorFileHeader& fields) {
  std::memcpy(header, kMarker, sizeof kMarker);
  header[kFileTypeOffset] = fields.FileType;
  WriteLe32(header + kDataOffsetOffset, fields.DataOffset);
  WriteLe32(header + kDataLengthOffset, fields.DataLength);
}

std::array<uint8_t, 4> LoadCommandMarker() {
  // The setting is validated by CMake as 8 hex digits.
  const std::string hex = settings::LoadCommandMarkerHex;
  std::array<uint8_t, 4> marker{};
  for (size_t i = 0; i < marker.size(); ++i)
    marker[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return marker;
}

std::array<uint8_t, kSectorSize> LoadCommandSector() {
  std::array<uint8_t, kSectorSize> sector{};
  auto marker = LoadCommandMarker();
  std::memcpy(sector.data(), marker.data(), marker.size());
  sector[4] = kLoadCommandLoadFile;
  return sector;
}
