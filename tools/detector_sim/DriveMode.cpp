// The drive-mode detector: sector 0 watch, the load of "test.msc", its record.
#include "DriveMode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

// Plays the detector by polling sector 0 of an image file. PollOnce compares the sector with the
// load command; on a match, Load reads and checks the file, stores a serial number if it carries
// one, and records the outcome. ClearCommand then writes the resting sector back. That in-memory
// copy ties the steps together: it is taken from a sector holding no command, StoreSerialNumber
// edits it, and only ClearCommand puts the edit on disk, so the load has to come before the
// clearing.
constexpr size_t kSector = 512;
constexpr uint8_t kLoadFile = 3;
constexpr size_t kHeader = 1024;

// The top byte is widened before the shift because a promoted int would have its sign bit hit by
// values from 0x80 up.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Opens the image anew on each call, so an image that appears later is picked up and one renamed
// away simply fails. A short read is a failure too.
bool ReadSector(const std::string& image, uint32_t n, uint8_t* out) {
  int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = pread(fd, out, kSector, static_cast<off_t>(n) * kSector) == static_cast<ssize_t>(kSector);
  close(fd);
  return ok;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint8_t kFirmwareType = 1;
constexpr uint32_t kSerialNumberOffset = 131072;
constexpr uint32_t kSerialNumberLength = 7;
constexpr size_t kLabelLength = 11;
constexpr size_t kBootLabelAt = 43;  // FAT12/16 extended boot record

}  // namespace

// A loaded serial number goes into the volume label after the four-character
// model code, so that the label reads e.g. "K-ST0012345": in the boot sector
// (kept in the resting sector 0) and in the root directory's label entry, which
// is where label readers look first.
void DriveModeDetector::StoreSerialNumber(const uint8_t* digits) {
  // Edits the resting copy in place; the boot sector on disk gets the new label when the command
  // is cleared.
  uint8_t* boot = m_restingSector0.data();
  // The 16-bit sectors-per-FAT field is zero on FAT32. It is also zero while no resting sector has
  // been kept, since the copy starts as zeros.
  if (Le16(boot + 22) == 0) {
    std::cerr << "detector-sim: FAT32 labels are not supported; serial number kept only in the record\n";
    return;
  }
  uint8_t label[kLabelLength];
  std::memcpy(label, boot + kBootLabelAt, 4);
  std::memcpy(label + 4, digits, kSerialNumberLength);
  std::memcpy(boot + kBootLabelAt, label, kLabelLength);

  const uint32_t bytesPerSector = Le16(boot + 11);
  // The root directory follows the reserved sectors and all FAT copies. With 1 reserved sector, 2
  // FATs of 9 sectors and 512-byte sectors it starts at (1 + 2 * 9) * 512 = 9728.
  const uint32_t rootAt = (Le16(boot + 14) + boot[16] * Le16(boot + 22)) * bytesPerSector;
  const uint32_t rootEntries = Le16(boot + 17);
  int fd = open(m_options.image.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  for (uint32_t i = 0; i < rootEntries; ++i) {
    uint8_t entry[32];
    const off_t at = static_cast<off_t>(rootAt) + 32 * i;
    // A first byte of 0 means that no entries follow, so the search ends there.
    if (pread(fd, entry, sizeof entry, at) != static_cast<ssize_t>(sizeof entry) || entry[0] == 0) break;
    // 0xE5 marks a deleted entry. The attribute must equal 0x08 exactly, because long-name entries
    // (0x0F) have that bit set as well.
    if (entry[0] != 0xE5 && entry[11] == 0x08) {
      [[maybe_unused]] ssize_t n = pwrite(fd, label, kLabelLength, at);
      break;
    }
  }
  fsync(fd);
  close(fd);
  std::cerr << "detector-sim: serial number " << std::string(reinterpret_cast<const char*>(digits), kSerialNumberLength)
            << " stored in the label\n";
}

DriveModeDetector::DriveModeDetector(DriveModeOptions options)
    : m_options(std::move(options)), m_restingSector0(kSector, 0) {
  uint8_t sector[kSector];
  if (ReadSector(m_options.image, 0, sector)) KeepRestingSector(sector);
}

// Keeps the first sector that is not a command and ignores later ones. A command already present
// at the start must not be kept, or clearing would write it back.
void DriveModeDetector::KeepRestingSector(const uint8_t* sector) {
  if (m_haveResting || IsCommand(sector)) return;
  m_restingSector0.assign(sector, sector + kSector);
  m_haveResting = true;
}

bool DriveModeDetector::IsCommand(const uint8_t* sector) const {
  return std::memcmp(sector, m_options.commandMarker.data(), 4) == 0 && sector[4] == kLoadFile;
}

bool DriveModeDetector::PollOnce() {
  uint8_t sector[kSector];
  if (!ReadSector(m_options.image, 0, sector)) return false;
  if (!IsCommand(sector)) {
    KeepRestingSector(sector);  // the volume may have been plugged in after the start
    return false;
  }
  const DriveLoadRecord record = Load();
  std::cerr << "detector-sim: load " << record.order << (record.accepted ? " accepted" : " refused: " + record.reason)
            << " (" << record.size << " bytes)\n";
  // Cleared before any unplugging, so the image set aside holds the resting sector and not the
  // command.
  ClearCommand();
  // Counted once the command is cleared: whoever waits for the count finds the
  // detector ready for the next command.
  m_loads.store(record.order);
  // Refused loads count too. With a limit of 2, the image goes away after the second command,
  // whatever its outcome.
  if (m_options.vanishAfterLoads >= 0 && record.order >= m_options.vanishAfterLoads) Unplug();
  return true;
}

// Sleeps only after a poll that handled nothing, so a stop request is noticed after at most one
// interval or one load.
void DriveModeDetector::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    if (!PollOnce()) std::this_thread::sleep_for(std::chrono::milliseconds(m_options.pollMs));
  }
}

DriveLoadRecord DriveModeDetector::Load() {
  DriveLoadRecord r;
  r.order = m_loads.load() + 1;
  std::ifstream in(m_options.root + "/test.msc", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  r.size = static_cast<uint32_t>(bytes.size());
  if (!in.is_open()) {
    r.reason = "no test.msc";
  } else if (bytes.size() < kHeader || std::memcmp(bytes.data(), "BRMSC\0", 6) != 0) {
    r.reason = "no header";
  } else {
    r.fileType = bytes[258];
    r.dataOffset = Le32(&bytes[259]);
    r.dataLength = Le32(&bytes[263]);
    if (bytes[256] != '#') r.reason = "header mark is not '#'";
    else if (static_cast<uint64_t>(r.dataLength) + kHeader != bytes.size())
      r.reason = "length does not match the header";
    else r.accepted = true;
  }
  if (r.accepted && r.fileType == kFirmwareType && r.dataOffset == kSerialNumberOffset &&
      r.dataLength == kSerialNumberLength) {
    const std::string misstored = "00" + m_options.misstoredSerial;
    if (!m_options.misstoreSerial) StoreSerialNumber(&bytes[kHeader]);
    else if (!m_options.misstoredSerial.empty()) StoreSerialNumber(reinterpret_cast<const uint8_t*>(misstored.data()));
  }
  Record(r, bytes);
  return r;
}

void DriveModeDetector::Record(const DriveLoadRecord& r, const std::vector<uint8_t>& bytes) {
  if (m_options.recordDir.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "load-%03d.msc", r.order);
  std::ofstream(m_options.recordDir + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream log(m_options.recordDir + "/loads.txt", std::ios::app);
  log << r.order << ' ' << (r.accepted ? "accepted" : "refused") << " size=" << r.size << " type=" << int(r.fileType)
      << " offset=" << r.dataOffset << " length=" << r.dataLength;
  if (!r.accepted) log << " reason=" << r.reason;
  log << '\n';
}

// The volume goes away as when the detector is pulled out; the image is kept
// aside for the record.
void DriveModeDetector::Unplug() {
  // From here on ReadSector cannot open the image, so polling goes on but finds nothing.
  std::rename(m_options.image.c_str(), (m_options.image + ".unplugged").c_str());
  std::cerr << "detector-sim: unplugged\n";
}

bool DriveModeDetector::ClearCommand() {
  int fd = open(m_options.image.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = pwrite(fd, m_restingSector0.data(), kSector, 0) == static_cast<ssize_t>(kSector) && fsync(fd) == 0;
  close(fd);
  return ok;
}
