/*
 * Rebuilds what a detector should hold after an update and reads back what the simulator stored,
 * so that tests can compare the two. A file is fetched by HTTP, its header gives the offset and
 * length, and Payload turns its data into the expected bytes. StoredLoads supplies the other side
 * from the store directory.
 */
#include "tests/sim/TransferSupport.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/BuildSettings.h"
#include "tests/support/ReadFile.h"

namespace transfersim {

std::vector<uint8_t> HttpGet(const std::string& base, const std::string& path) {
  httplib::Client client(base);
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  auto res = client.Get(path);
  if (!res || res->status != 200) return {};
  return std::vector<uint8_t>(res->body.begin(), res->body.end());
}

std::vector<uint8_t> FetchUpdateFile(const std::string& base, const std::string& sn, const std::string& kind) {
  std::string path = std::string("/api/get.php?ucode=") + settings::ServerAccessCode + "&sn=" + sn;
  path += kind == "1" ? "&download=1" : "&download_update=" + kind;
  return HttpGet(base, path);
}

// A file too short for the field reads as 0. The top byte is widened first, since shifting a
// promoted int by 24 could reach the sign bit.
static uint32_t Le32At(const std::vector<uint8_t>& f, size_t at) {
  if (f.size() < at + 4) return 0;
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint32_t HeaderDataOffset(const std::vector<uint8_t>& file) { return Le32At(file, 259); }
uint32_t HeaderDataLength(const std::vector<uint8_t>& file) { return Le32At(file, 263); }

// Data starts after a 1024-byte header and is limited to what the file holds. A length of 6000
// with a total of 6144 gives 6000 data bytes and 144 of 0xFF; data longer than total is cut.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& file, uint32_t total) {
  std::vector<uint8_t> out;
  if (file.size() > 1024)
    out.assign(file.begin() + 1024, file.begin() + 1024 + std::min<size_t>(HeaderDataLength(file), file.size() - 1024));
  out.resize(total, 0xFF);
  return out;
}

std::vector<StoredLoad> StoredLoads(const std::string& dir) {
  std::vector<StoredLoad> loads;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    unsigned number, offset, total;
    char command;
    // Files whose names do not fit the pattern are skipped.
    if (std::sscanf(name.c_str(), "%u-%c-offset%u-total%u", &number, &command, &offset, &total) != 4) continue;
    const std::string bytes = testsupport::ReadFile(entry.path().string());
    StoredLoad load{name, command, offset, std::vector<uint8_t>(bytes.begin(), bytes.end())};
    loads.push_back(std::move(load));
  }
  // Directory order is unspecified; the zero-padded number at the start of the name makes name
  // order load order.
  std::sort(loads.begin(), loads.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return loads;
}

}  // namespace transfersim
