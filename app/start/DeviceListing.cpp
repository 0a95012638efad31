// --list: what discovery sees, which device it would take and why, and whether
// it can be opened (said once per device that is refused).
#include "app/start/DeviceListing.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "format/DetectorFileHeader.h"
#include "format/PortRefusalText.h"
#include "platform/Drives.h"
#include "platform/PortHolders.h"
#include "platform/SerialDevices.h"
#include "platform/SerialPort.h"
#include "platform/Volume.h"

namespace {

// Why this user cannot read and write a device node; empty when it can.
std::string AccessProblem(const std::string& path) {
  // Existence is tested first so that the two failures get different wording. AccessNote relies on
  // the "missing" prefix, so the two must change together. An empty path is reported as missing as
  // well.
  if (::access(path.c_str(), F_OK) != 0) return std::string("missing: ") + std::strerror(errno);
  // Both rights are required at once: a node that can be read but not written counts as refused.
  if (::access(path.c_str(), R_OK | W_OK) != 0) return std::string("cannot be opened: ") + std::strerror(errno);
  return "";
}

// A refused device gets the remedy; a missing one only the reason.
std::string AccessNote(const std::string& problem, const char* remedy) {
  // The result is appended straight to a list line, hence the two leading spaces and the empty
  // string when there is nothing to say.
  if (problem.empty()) return "";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // "missing: No such file or directory" is put in brackets as it stands, while "cannot be opened:
  // Permission denied" is followed by a semicolon and the remedy.
  if (problem.rfind("missing", 0) == 0) return "  (" + problem + ")";
  return "  (" + problem + "; " + remedy + ")";
}

// Why the port that would be taken cannot be opened, on a line of its own, in
// the words the window's box and the console use; empty when it opens.
std::string PortNote(const std::string& port) {
  if (::access(port.c_str(), F_OK) != 0) return std::string("  (missing: ") + std::strerror(errno) + ")";
  std::string error;
  const platform::serialio::OpenRefusal refusal = platform::serialio::ProbeSerialPortOpen(port, error);
  if (refusal == platform::serialio::OpenRefusal::None) return "";
  const auto holders = refusal == platform::serialio::OpenRefusal::InUse
                           ? platform::serialio::PortHolders(port)
                           : std::vector<platform::serialio::PortHolder>{};
  return "\n    " + PortRefusalText(port, refusal, holders, error);
}

constexpr const char* kDriveRemedy = "give the user write access to the volume's device node";

void ListSerial(const UpdaterConfig& config, FILE* out) {
  std::fprintf(out, "Serial ports:\n");
  if (!LooksForSerialPorts(config)) {
    std::fprintf(out, "  not looked for: --drive names the detector\n");
    return;
  }
  if (!config.port.empty()) {
    std::fprintf(out, "  %s  [given with --port]%s\n", config.port.c_str(), PortNote(config.port).c_str());
    return;
  }
  std::vector<platform::serialio::SerialDevice> devices;
  std::string error;
  if (!platform::serialio::ListSerialDevices(devices, error)) {
    std::fprintf(out, "  cannot list the serial devices: %s\n", error.c_str());
    return;
  }
  if (devices.empty()) {
    std::fprintf(out, "  none found\n");
    return;
  }
  const std::string chosen = platform::serialio::FindDetectorPort(devices);
  for (const auto& d : devices) {
    const bool take = d.path == chosen;
    std::fprintf(out, "  %-20s driver %-12s%s%s\n", d.path.c_str(), d.driver.empty() ? "-" : d.driver.c_str(),
                 take ? "  <- would be taken: the first device of the cdc_acm driver" : "",
                 take ? PortNote(d.path).c_str() : "");
  }
  if (chosen.empty()) std::fprintf(out, "  (no cdc_acm device: no detector on a serial port)\n");
}

void ListDrives(const UpdaterConfig& config, FILE* out) {
  std::fprintf(out, "Drives:\n");
  if (!LooksForDrives(config)) {
    std::fprintf(out, "  not looked for: --port names the detector\n");
    return;
  }
  std::vector<platform::DriveDescriptor> drives;
  // A drive given with --drive becomes a list of one and goes through the same loop as discovered
  // ones, so its access and its marker are still checked.
  if (!config.driveRoot.empty()) {
    platform::DriveDescriptor given;
    given.root = config.driveRoot;
    given.volume = config.driveVolume;
    given.label = platform::ReadVolumeLabel(config.driveVolume);
    drives.push_back(given);
  } else {
    drives = platform::ListDriveCandidates();
  }
  if (drives.empty()) {
    std::fprintf(out, "  no removable drive with a mounted file system\n");
    return;
  }
  // Set by the first marked drive in list order, so at most one line gets the arrow. With drives
  // unmarked, marked, marked, the notes are "no detector marker", "would be taken" and "marked,
  // but an earlier candidate is taken".
  bool taken = false;
  for (const auto& d : drives) {
    std::string problem = AccessProblem(d.volume), error;
    // The sector is read only when the access check passed. With a problem, marked stays false and
    // note stays empty, so each line ends in either a marker note or an access note, not both.
    const bool marked = problem.empty() && HasDetectorMarkerSector(d.volume, error);
    std::string note;
    if (marked && !taken) {
      note = config.driveRoot.empty() ? "  <- would be taken: the last candidate whose sector 1 has the marker"
                                      : "  <- would be taken: given with --drive, sector 1 has the marker";
      taken = true;
    } else if (problem.empty()) {
      note = marked ? "  (marked, but an earlier candidate is taken)" : "  (no detector marker in sector 1)";
    }
    std::fprintf(out, "  %-20s volume %-20s label %-12s%s%s\n", d.root.c_str(), d.volume.c_str(),
                 d.label.empty() ? "-" : d.label.c_str(), note.c_str(), AccessNote(problem, kDriveRemedy).c_str());
  }
}

}  // namespace

// True when sector 1 of the volume carries the detector's marker.
bool HasDetectorMarkerSector(const std::string& volume, std::string& error) {
  platform::RawVolume raw;
  if (!raw.Open(volume, &error)) return false;
  alignas(512) uint8_t sector[platform::kVolumeSectorSize];
  bool ok = raw.ReadSectors(1, sector, 1, &error);
  raw.Close();
  // The buffer is not initialised, so it may be examined only after a successful read.
  return ok && HasDetectorMarker(sector, sizeof sector);
}

// Finding nothing is an answer, not a failure: the status is 0 whatever was listed, and callers
// return it as the program's exit status.
int ListDevices(const UpdaterConfig& config, FILE* out) {
  ListSerial(config, out);
  ListDrives(config, out);
  return 0;
}
