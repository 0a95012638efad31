// The mount and swap tables and the choice of drive candidates made from them.
// Three parts of one input:
//  - raw text for ParseMountTable and ParseSwapTable: every entry must be whole
//    (no empty field, no blank inside the file system type);
//  - mount entries written as the kernel writes /proc/mounts (blank, tab,
//    newline and backslash as \ooo) must parse back to the same entries;
//  - block devices made from the parsed entries: the candidates must be the
//    mounted removable or USB devices whose disk holds no system mount or swap,
//    each once, rooted with a final '/', highest device node first.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/Drives.h"

namespace {

using platform::BlockDevice;
using platform::MountEntry;

std::string KernelEscape(const std::string& field) {
  static const char kOctal[] = "01234567";
  std::string out;
  for (unsigned char c : field) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      out += '\\';
      out += kOctal[c >> 6];
      out += kOctal[(c >> 3) & 7];
      out += kOctal[c & 7];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool Same(const MountEntry& a, const MountEntry& b) {
  return a.device == b.device && a.mountPoint == b.mountPoint && a.fsType == b.fsType;
}

// Control bytes as \xNN, for the report of a failed round trip.
std::string Shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += (c < 0x20 && c != '\n') || c >= 0x7F ? hex : std::string(1, static_cast<char>(c));
  }
  return out;
}
std::string Shown(const std::vector<MountEntry>& entries) {
  std::string out;
  for (const auto& m : entries)
    out += "[" + Shown(m.device) + "] [" + Shown(m.mountPoint) + "] [" + Shown(m.fsType) + "]\n";
  return out;
}

// What separates the fields of a line, or the lines.
bool HasBlank(const std::string& s) { return s.find_first_of(" \t\n") != std::string::npos; }

void CheckRawParse(const std::string& mounts, const std::string& swaps) {
  for (const MountEntry& m : platform::ParseMountTable(mounts)) {
    FUZZ_CHECK(!m.device.empty() && !m.mountPoint.empty() && !m.fsType.empty());
    FUZZ_CHECK(!HasBlank(m.fsType));
  }
  for (const std::string& s : platform::ParseSwapTable(swaps)) FUZZ_CHECK(!s.empty());
}

// A field the kernel could print: not empty, and no NUL (the table is text).
std::string Field(FuzzedDataProvider& in, size_t max) {
  std::string s = in.ConsumeRandomLengthString(max);
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s.empty() ? "none" : s;
}

void CheckRoundTrip(FuzzedDataProvider& in) {
  std::vector<MountEntry> written;
  std::string table;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < count; ++i) {
    MountEntry m{Field(in, 24), Field(in, 24), Field(in, 8)};
    // The kernel's file system names are plain words; a device named with a
    // leading '#' would read as a comment line.
    if (HasBlank(m.fsType) || m.fsType.find('\\') != std::string::npos || m.device[0] == '#') continue;
    written.push_back(m);
    table += KernelEscape(m.device) + ' ' + KernelEscape(m.mountPoint) + ' ' + m.fsType + " rw,relatime 0 0\n";
  }
  const std::vector<MountEntry> parsed = platform::ParseMountTable(table);
  if (parsed.size() != written.size() || !std::equal(parsed.begin(), parsed.end(), written.begin(), Same))
    std::fprintf(stderr, "table:\n%s\nparsed back:\n%s", Shown(table).c_str(), Shown(parsed).c_str());
  FUZZ_CHECK(parsed.size() == written.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    FUZZ_CHECK(parsed[i].device == written[i].device);
    FUZZ_CHECK(parsed[i].mountPoint == written[i].mountPoint);
    FUZZ_CHECK(parsed[i].fsType == written[i].fsType);
  }
}

void CheckCandidates(FuzzedDataProvider& in, const std::vector<MountEntry>& mounts,
                     const std::vector<std::string>& swaps) {
  std::vector<BlockDevice> devices;
  auto add = [&](const std::string& node) {
    if (devices.size() >= 16) return;
    BlockDevice d;
    d.node = node;
    // The whole disk: the node itself, a cut of it, or another device's node.
    const int choice = in.ConsumeIntegralInRange(0, 2);
    if (choice == 0 || node.empty()) d.diskNode = node;
    else if (choice == 1) d.diskNode = node.substr(0, in.ConsumeIntegralInRange<size_t>(0, node.size() - 1));
    else
      d.diskNode = devices.empty() ? node : devices[in.ConsumeIntegralInRange<size_t>(0, devices.size() - 1)].diskNode;
    d.removable = in.ConsumeBool();
    d.bus = in.ConsumeBool() ? "usb" : "ata";
    d.label = in.ConsumeRandomLengthString(12);
    devices.push_back(d);
  };
  for (const auto& m : mounts) add(m.device);
  for (const auto& s : swaps) add(s);
  add(in.ConsumeRandomLengthString(12));

  // Which disks are the system's is the product's own rule (the unit tests
  // hold it to saved tables); here it must keep every such disk out.
  const std::set<std::string> systemDisks = platform::SystemDisks(devices, mounts, swaps);

  std::multiset<std::string> expected;
  for (const auto& d : devices) {
    const bool mounted = std::any_of(mounts.begin(), mounts.end(),
                                     [&](const MountEntry& m) { return m.device == d.node; });
    if ((d.removable || d.bus == "usb") && !systemDisks.count(d.diskNode) && mounted) expected.insert(d.node);
  }

  const auto candidates = platform::OrderDriveCandidates(devices, mounts, swaps);
  std::multiset<std::string> got;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    got.insert(c.volume);
    FUZZ_CHECK(!c.root.empty() && c.root.back() == '/');
    FUZZ_CHECK(!systemDisks.count(c.disk));
    if (i > 0) FUZZ_CHECK(candidates[i - 1].volume >= c.volume);
  }
  FUZZ_CHECK(got == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string mountsText = in.ConsumeRandomLengthString(2048);
  const std::string swapsText = in.ConsumeRandomLengthString(512);
  CheckRawParse(mountsText, swapsText);
  CheckCandidates(in, platform::ParseMountTable(mountsText), platform::ParseSwapTable(swapsText));
  CheckRoundTrip(in);
  return 0;
}
