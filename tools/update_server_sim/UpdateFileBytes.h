// Update files as the update server simulator serves them: a 1024-byte detector
// file header followed by data that anyone can recompute from the request.
//
// Header: bytes 0-5 "BRMSC\0", 7-11 "KORVX", 256 '$', 258 FileType,
// 259-262 DataOffset (LE), 263-266 DataLength (LE), every other byte 0.
// Kinds: voice (FileType 2, DataOffset 0x00100000), database (2, 0x00800000),
// radar (2, 0x00C00000), firmware (1, 0 unless given).
//
// Data formula: seed = FNV-1a 32-bit (offset basis 0x811C9DC5, prime 0x01000193)
// over the ASCII text "<sn>|<kind>", where <sn> is the whole sn value (model
// prefix and serial number, e.g. "T12345") and <kind> is voice, database, radar
// or firmware; a seed of 0 becomes 1. Then for i = 0, 1, ...: the xorshift32
// step s ^= s << 13; s ^= s >> 17; s ^= s << 5; (32-bit) and data[i] = s & 0xFF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace updsim {

constexpr size_t kHeaderSize = 1024;

struct KindInfo {
  const char* name;  // voice, database, radar, firmware
  uint8_t fileType;
  uint32_t dataOffset;
  uint32_t defaultDataLength;
};

// The four kinds in download order; nothing for an unknown name.
const KindInfo* KindByName(const std::string& name);
const KindInfo* KindByIndex(int index);

uint32_t DataSeed(const std::string& sn, const std::string& kind);
std::vector<uint8_t> MakeData(const std::string& sn, const std::string& kind, uint32_t length);
std::vector<uint8_t> MakeHeader(uint8_t fileType, uint32_t dataOffset, uint32_t dataLength);
// Header and data of one file.
std::vector<uint8_t> MakeUpdateFile(const std::string& sn, const KindInfo& kind, uint32_t dataLength,
                                    std::optional<uint32_t> dataOffset = std::nullopt);

}  // namespace updsim
