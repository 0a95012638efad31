// What the front ends' options change for one run: a device that discovery
// cannot see, and a local mirror of the maker's servers. Empty means the default.
// Tests also hand their seams in here (a faster timing table, a drive list of
// their own, a hook at the drive steps), so that they reach only the run they
// start.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Timing.h"
#include "platform/Drives.h"

struct UpdaterConfig {
  std::string port;             // --port DEVICE: the detector's serial device
  std::string driveRoot;        // --drive ROOT=VOLUME: the detector's mounted root...
  std::string driveVolume;      // ...and its volume (block device or image file)
  std::string updateServerUrl;  // --update-server URL: scheme://host[:port] of the update endpoint
  std::string configServerUrl;  // --config-server URL: scheme://host[:port] of the configuration endpoint
  std::string caFile;           // --ca-file FILE: CA bundle for the HTTPS request
  std::string proxyUrl;         // --proxy URL: http://host:port for every request; empty: the system's
  // A bench unit's drive was seen being attached just before the run: found at
  // start-up, it is taken into use without being reconnected first.
  bool driveAttachedNow = false;

  // Every period, pause and limit of the run; the program uses Timing{}.
  Timing timing;
  // In place of the system's drive list when set: called from the dialog's
  // thread and from workers. The drives it gives are still real folders and
  // volumes.
  std::function<std::vector<platform::DriveDescriptor>()> driveTable;
  // Called by a drive worker at each of its named steps (DriveStep, the file's
  // UpdateFileKind); see drive/DriveSteps.h. None in the program.
  std::function<void(int step, int kind)> driveStepHook;
};

// A device named on the command line is the only detector the run takes: with
// --port the drives are not looked at, with --drive the serial ports are not
// (with both, only the two named devices are).
inline bool LooksForSerialPorts(const UpdaterConfig& config) {
  return !config.port.empty() || config.driveRoot.empty();
}
inline bool LooksForDrives(const UpdaterConfig& config) { return !config.driveRoot.empty() || config.port.empty(); }
