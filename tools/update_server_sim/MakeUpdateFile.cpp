// korvex-make-update-file: writes one update file, exactly as the update server
// simulator would serve it, for hand use and the demo.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UpdateFileBytes.h"

namespace {
const char kUsage[] =
    "usage: korvex-make-update-file --sn SN --kind voice|database|radar|firmware OUT\n"
    "         [--length N] [--offset N]\n"
    "Writes a 1024-byte detector file header and N data bytes (default per kind).\n"
    "SN is the whole sn value (model prefix and serial number, e.g. T12345).\n"
    "Data: seed = FNV-1a 32 of \"<SN>|<kind>\" (0 becomes 1); per byte the xorshift32\n"
    "step s^=s<<13; s^=s>>17; s^=s<<5; and the byte is s & 0xFF.\n";
}

int main(int argc, char** argv) {
  std::string sn, kindName, out;
  // -1 stands for "not given", and any negative value has the same effect. Both are parsed with
  // base 0, so 0x100000 and 1048576 mean the same.
  long length = -1, offset = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Yields an empty string when the arguments run out; for --sn and --kind the check after the
    // loop then refuses it.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--sn") sn = next();
    else if (a == "--kind") kindName = next();
    else if (a == "--length") length = std::strtol(next().c_str(), nullptr, 0);
    else if (a == "--offset") offset = std::strtol(next().c_str(), nullptr, 0);
    else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && out.empty()) out = a;
    else {
      // Reached by an unknown option, an empty argument or a second output name.
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const updsim::KindInfo* kind = updsim::KindByName(kindName);
  // KindByName gives null for an unknown name, so this must come before `kind` is dereferenced
  // below.
  if (sn.empty() || !kind || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  uint32_t dataLength = length >= 0 ? static_cast<uint32_t>(length) : kind->defaultDataLength;
  // Stays empty unless --offset was given, which keeps an explicit 0 distinct from no offset at
  // all.
  std::optional<uint32_t> dataOffset;
  if (offset >= 0) dataOffset = static_cast<uint32_t>(offset);
  std::vector<uint8_t> file = updsim::MakeUpdateFile(sn, *kind, dataLength, dataOffset);
  FILE* f = std::fopen(out.c_str(), "wb");
  // fclose is checked as well because buffered bytes may reach the disk only then, so a full disk
  // can first show up there.
  if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
    std::perror(out.c_str());
    return 1;
  }
  return 0;
}
