// Byte helpers of the update server simulator (see the header for the formula).
#include "UpdateFileBytes.h"

namespace updsim {
namespace {
// Computes update files from nothing but the sn value, the kind, the length and an optional
// offset, so equal inputs give equal bytes. MakeUpdateFile joins MakeHeader's block and MakeData's
// stream, which DataSeed starts. The order of this table is what KindByIndex exposes, and its
// bound of 4 has to follow the number of rows.
const KindInfo kKinds[] = {
    {"voice", 2, 0x00100000, 4096},
    {"database", 2, 0x00800000, 2048},
    {"radar", 2, 0x00C00000, 1024},
    {"firmware", 1, 0, 3072},
};

// Lowest byte first: 0x00100000 is stored as 00 00 10 00. The caller must have sized the vector to
// at least `at` + 4.
void PutLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

const KindInfo* KindByName(const std::string& name) {
  for (const KindInfo& k : kKinds)
    if (name == k.name) return &k;
  return nullptr;
}

const KindInfo* KindByIndex(int index) { return index >= 0 && index < 4 ? &kKinds[index] : nullptr; }

uint32_t DataSeed(const std::string& sn, const std::string& kind) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : sn + "|" + kind) {
    h ^= c;
    h *= 0x01000193u;
  }
  // A state of 0 would stay 0 through every xorshift step and give all-zero data.
  return h ? h : 1;
}

std::vector<uint8_t> MakeData(const std::string& sn, const std::string& kind, uint32_t length) {
  // The length does not enter the seed, so a longer file starts with the same data bytes as a
  // shorter one.
  std::vector<uint8_t> data(length);
  uint32_t s = DataSeed(sn, kind);
  for (uint32_t i = 0; i < length; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    data[i] = static_cast<uint8_t>(s & 0xFF);
  }
  return data;
}

std::vector<uint8_t> MakeHeader(uint8_t fileType, uint32_t dataOffset, uint32_t dataLength) {
  // Starting from zeros provides the gaps between fields, including the zero bytes 5 and 6 between
  // the two texts.
  std::vector<uint8_t> h(kHeaderSize, 0);
  const char marker[] = "BRMSC";
  for (int i = 0; i < 5; ++i) h[i] = static_cast<uint8_t>(marker[i]);
  const char signature[] = "KORVX";
  for (int i = 0; i < 5; ++i) h[7 + i] = static_cast<uint8_t>(signature[i]);
  h[256] = '$';
  h[258] = fileType;
  PutLE32(h, 259, dataOffset);
  PutLE32(h, 263, dataLength);
  return h;
}

std::vector<uint8_t> MakeUpdateFile(const std::string& sn, const KindInfo& kind, uint32_t dataLength,
                                    std::optional<uint32_t> dataOffset) {
  std::vector<uint8_t> file = MakeHeader(kind.fileType, dataOffset.value_or(kind.dataOffset), dataLength);
  std::vector<uint8_t> data = MakeData(sn, kind.name, dataLength);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace updsim
