// A detector's drive for the tests: a scratch directory with the drive's root
// (a plain directory: this kernel cannot mount the image's FAT), its volume (a
// FAT image made by mkfs.vfat with the label, and the marker in sector 1, which
// four reserved sectors keep free) and a directory for the loads the simulated
// detector records.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/DeviceState.h"
#include "core/Timing.h"
#include "core/UpdaterConfig.h"
#include "platform/Drives.h"
#include "tests/support/Process.h"
#include "tools/detector_sim/DriveMode.h"

namespace driverig {

struct DriveRig {
  explicit DriveRig(const std::string& label = "K-ST0012345", bool marked = true);
  ~DriveRig();
  void WriteSector(uint32_t n, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> ReadSector(uint32_t n) const;
  UpdaterConfig Config() const;                      // --drive ROOT=IMAGE
  UpdaterConfig Config(const Timing& timing) const;  // the same, on the test's timing table
  DriveModeOptions DetectorOptions() const;          // the simulated detector on this drive
  std::vector<std::string> LoadLines() const;        // the lines of the detector's record
  std::vector<uint8_t> LoadedFile(int order) const;
  // The drive pulled out and plugged in again: its volume taken away and put back.
  void Unplug() const;
  void Plug() const;
  // The drive as the system's drive table lists it.
  platform::DriveDescriptor Descriptor() const;

  std::string dir, root, image, record;
};

// The simulated detector of a rig, polling its sector 0 on a thread of its own.
class SimulatedDetector {
 public:
  explicit SimulatedDetector(const DriveRig& rig, int vanishAfterLoads = -1);
  ~SimulatedDetector();
  void Stop();
  int Loads() const { return m_detector.LoadCount(); }

 private:
  DriveModeDetector m_detector;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The timing of the drive tests: every pause cut down, except the wait after a
// load command, which leaves the simulated detector time to take the file before
// the next one is written over it (as the full second does for a real detector).
Timing DriveTestTiming();

// An update file: a header with the marker, '$' at 256, the type, offset and
// length, then `dataLength` bytes of a pattern seeded by `seed`.
std::vector<uint8_t> MakeUpdateFile(uint8_t fileType, uint32_t dataLength, uint8_t seed);
std::vector<uint8_t> ReadFile(const std::string& path);
// Puts `bytes` into the buffer of `kind`, loadable, as a finished download leaves it.
void PutUpdateFile(UpdateFileKind kind, const std::vector<uint8_t>& bytes);

}  // namespace driverig

namespace driverig {

// A child process whose stdout and stderr go to one pipe.
using Child = testsupport::Process;

}  // namespace driverig
