// The detector file header of a held file: the input is the whole file, as
// downloaded or read back from disk. The marker test, the header fields and
// the checks before an exchange (PrepareExchangeFile, for both kinds of file)
// are compared with the header layout worked out again here; writing the
// fields back into a header must read back the same and touch nothing else.
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "format/DetectorFileHeader.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Log.h"
#include "serial/FileExchange.h"

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool Marked(const uint8_t* data, size_t size) { return size >= 6 && std::memcmp(data, "BRMSC\0", 6) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::log::SetStderrLevel(platform::log::Level::Off);
  // The load command sector: the marker, command 3, then zeros.
  const auto sector = LoadCommandSector();
  const auto marker = LoadCommandMarker();
  FUZZ_CHECK(std::memcmp(sector.data(), marker.data(), 4) == 0 && sector[4] == 3);
  for (size_t i = 5; i < sector.size(); ++i) FUZZ_CHECK(sector[i] == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_CHECK(HasDetectorMarker(data, size) == Marked(data, size));

  const std::optional<DetectorFileHeader> header = ReadDetectorFileHeader(data, size);
  const bool readable = size >= kDetectorHeaderSize && Marked(data, size);
  FUZZ_CHECK(header.has_value() == readable);
  if (header) {
    FUZZ_CHECK(header->FileType == data[258]);
    FUZZ_CHECK(header->DataOffset == Le32(data + 259));
    FUZZ_CHECK(header->DataLength == Le32(data + 263));
  }

  for (bool firmware : {false, true}) {
    ExchangeFile file;
    const bool ok = PrepareExchangeFile(data, static_cast<uint32_t>(size), firmware, file);
    const bool expected = readable && header->FileType == (firmware ? 1 : 2) &&
                          uint64_t{header->DataLength} + kDetectorHeaderSize <= size;
    FUZZ_CHECK(ok == expected);
    if (!ok) continue;
    FUZZ_CHECK(file.data == data && file.heldSize == size);
    FUZZ_CHECK(file.header.FileType == header->FileType && file.header.DataOffset == header->DataOffset &&
               file.header.DataLength == header->DataLength);
    const int8_t mode = !firmware ? kModePlaced : header->DataOffset == 0 ? kModeWholeImage : kModeUpperImage;
    FUZZ_CHECK(file.mode == mode);
  }

  // Write fields taken from the input into a header that holds the input's
  // first bytes; only the marker and the three fields may change.
  std::vector<uint8_t> before(kDetectorHeaderSize, 0);
  if (size) std::memcpy(before.data(), data, size < kDetectorHeaderSize ? size : kDetectorHeaderSize);
  std::vector<uint8_t> after = before;
  DetectorFileHeader fields;
  fields.FileType = before[1000];
  fields.DataOffset = Le32(before.data() + 1001);
  fields.DataLength = Le32(before.data() + 1005);
  WriteDetectorFileHeader(after.data(), fields);
  const std::optional<DetectorFileHeader> back = ReadDetectorFileHeader(after.data(), after.size());
  FUZZ_CHECK(back && back->FileType == fields.FileType && back->DataOffset == fields.DataOffset &&
             back->DataLength == fields.DataLength);
  for (size_t i = 0; i < kDetectorHeaderSize; ++i) {
    const bool written = i < 6 || (i >= 258 && i < 267);
    if (!written) FUZZ_CHECK(after[i] == before[i]);
  }
  return 0;
}
