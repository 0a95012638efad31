// The drive rig of the drive tests.
#include "tests/sim/DriveRig.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/BuildSettings.h"
#include "tests/support/ReadFile.h"
#include "tests/support/TestSupport.h"

namespace driverig {

namespace {
// Any non-zero status throws, also the one the shell gives when it cannot find the tool.
void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}
}  // namespace

DriveRig::DriveRig(const std::string& label, bool marked) {
  dir = testsupport::MakeScratchDir("drive");
  root = dir + "/root";
  image = dir + "/volume.img";
  record = dir + "/record";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(record);
  // mkfs.vfat counts the size in 1 KiB blocks, so the image has 4096 sectors of 512 bytes. -R 4
  // keeps sectors 0 to 3 ahead of the FAT, which leaves sector 1 free for the mark.
  Run("mkfs.vfat -C -R 4 " + (label.empty() ? std::string() : "-n '" + label + "' ") + image + " 2048 >/dev/null");
  if (marked) WriteSector(1, {'B', 'R', 'M', 'S', 'C', 0});
}

DriveRig::~DriveRig() {
  // With an error code remove_all reports a failed removal there instead of throwing out of a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Pads `bytes` (at most 512) with zeros to a whole sector. Without O_CREAT an unplugged volume is
// an error, not a new file.
void DriveRig::WriteSector(uint32_t n, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> sector(512, 0);
  std::memcpy(sector.data(), bytes.data(), bytes.size());
  int fd = open(image.c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, sector.data(), 512, n * 512) != 512) throw std::runtime_error("cannot write " + image);
  close(fd);
}

std::vector<uint8_t> DriveRig::ReadSector(uint32_t n) const {
  std::vector<uint8_t> sector(512, 0);
  int fd = open(image.c_str(), O_RDONLY);
  if (fd < 0 || pread(fd, sector.data(), 512, n * 512) != 512) throw std::runtime_error("cannot read " + image);
  close(fd);
  return sector;
}

UpdaterConfig DriveRig::Config() const {
  UpdaterConfig c;
  c.driveRoot = root;
  c.driveVolume = image;
  c.configServerUrl = "https://127.0.0.1:1";  // refused at once: no release date
  c.updateServerUrl = "http://127.0.0.1:1";
  return c;
}

UpdaterConfig DriveRig::Config(const Timing& timing) const {
  UpdaterConfig c = Config();
  c.timing = timing;
  return c;
}

DriveModeOptions DriveRig::DetectorOptions() const {
  DriveModeOptions o;
  o.root = root;
  o.image = image;
  o.recordDir = record;
  o.pollMs = 1;
  const std::string hex = settings::LoadCommandMarkerHex;
  for (size_t i = 0; i < 4; ++i)
    o.commandMarker[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return o;
}

// Before the detector has made its record the file cannot be opened and the list is empty, so
// callers can poll this.
std::vector<std::string> DriveRig::LoadLines() const {
  std::vector<std::string> lines;
  std::ifstream in(record + "/loads.txt");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Loads count from 1: order 1 reads load-001.msc. A load that was not recorded gives an empty
// vector.
std::vector<uint8_t> DriveRig::LoadedFile(int order) const {
  char name[32];
  std::snprintf(name, sizeof name, "/load-%03d.msc", order);
  return ReadFile(record + name);
}

// A rename within one folder is atomic: whoever opens the path finds the whole volume or none. The
// root folder stays as it is.
void DriveRig::Unplug() const { std::rename(image.c_str(), (image + ".out").c_str()); }
void DriveRig::Plug() const { std::rename((image + ".out").c_str(), image.c_str()); }

// The root ends in a slash here, while Config and DetectorOptions pass it without one.
platform::DriveDescriptor DriveRig::Descriptor() const { return {root + "/", image, "", image, true, "usb"}; }

SimulatedDetector::SimulatedDetector(const DriveRig& rig, int vanishAfterLoads)
    : m_detector([&] {
        auto options = rig.DetectorOptions();
        options.vanishAfterLoads = vanishAfterLoads;
        return options;
      }()) {
  m_thread = std::thread([this] { m_detector.Run(m_stop); });
}

SimulatedDetector::~SimulatedDetector() { Stop(); }

// Can be called again, as the destructor does after a test's own call. Once it returns, the
// detector's thread has ended.
void SimulatedDetector::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

Timing DriveTestTiming() {
  Timing t = Timing{}.ScaledDown(100);
  // Set after the scaling, so that this wait is 200 ms whatever the scale makes of it.
  t.afterLoadCommand = std::chrono::milliseconds(200);
  return t;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  const std::string bytes = testsupport::ReadFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> MakeUpdateFile(uint8_t fileType, uint32_t dataLength, uint8_t seed) {
  std::vector<uint8_t> f(1024 + dataLength, 0);
  std::memcpy(f.data(), "BRMSC", 5);
  std::memcpy(f.data() + 7, "KORVX", 5);
  f[256] = '$';
  f[258] = fileType;
  const uint32_t offset = 0x20000;
  for (int i = 0; i < 4; ++i) {
    // Both numbers are little-endian: 0x20000 is stored as 00 00 02 00, and a length of 12000
    // (0x2EE0) as E0 2E 00 00.
    f[259 + i] = static_cast<uint8_t>(offset >> (8 * i));
    f[263 + i] = static_cast<uint8_t>(dataLength >> (8 * i));
  }
  // i * 7 alone repeats every 256 bytes; i >> 8 shifts each block by one, so misplaced blocks
  // show. With seed 5, byte 0 is 5 and byte 256 is 6.
  for (uint32_t i = 0; i < dataLength; ++i) f[1024 + i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return f;
}

void PutUpdateFile(UpdateFileKind kind, const std::vector<uint8_t>& bytes) {
  auto slot = UpdateFileSlotOf(kind);
  std::copy(bytes.begin(), bytes.end(), slot.data);
  slot.size->store(static_cast<uint32_t>(bytes.size()));
  UpdateFileLoadable[kind] = 1;
}

}  // namespace driverig
