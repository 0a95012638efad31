// Helpers of the serial transfer's simulator tests: the expected update files,
// fetched from the update server simulator over plain HTTP (not through the
// updater's client), and the loads the detector simulator stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace transfersim {

// GET http://127.0.0.1:PORT<path>; the body, empty on any failure.
std::vector<uint8_t> HttpGet(const std::string& base, const std::string& path);

// The update file of a kind ("vce", "voi", "1", "rd", "rom", "efm": the value
// that completes the request) for an sn value such as "L12345".
std::vector<uint8_t> FetchUpdateFile(const std::string& base, const std::string& sn, const std::string& kind);

// What a detector stores from a file: its data bytes, padded with 0xFF to `total`.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& file, uint32_t total);
uint32_t HeaderDataOffset(const std::vector<uint8_t>& file);
uint32_t HeaderDataLength(const std::vector<uint8_t>& file);

struct StoredLoad {
  std::string name;  // NN-C-offsetO-totalT.bin
  char command = 0;
  uint32_t offset = 0;
  std::vector<uint8_t> data;
};
// The loads in a --store directory, in load order.
std::vector<StoredLoad> StoredLoads(const std::string& dir);

}  // namespace transfersim
