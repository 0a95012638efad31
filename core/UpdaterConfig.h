// What the front ends' options change for one run: a device that discovery
// cannot see, and a local mirror of the maker's servers. Empty means the default.
#pragma once

#include <string>

struct UpdaterConfig {
  std::string port;             // --port DEVICE: the detector's serial device
  std::string driveRoot;        // --drive ROOT=VOLUME: the detector's mounted root...
  std::string driveVolume;      // ...and its volume (block device or image file)
  std::string updateServerUrl;  // --update-server URL: scheme://host[:port] of the update endpoint
  std::string configServerUrl;  // --config-server URL: scheme://host[:port] of the configuration endpoint
  std::string caFile;           // --ca-file FILE: CA bundle for the HTTPS request
  // A bench unit's drive was seen being attached just before the run: found at
  // start-up, it is taken into use without being reconnected first.
  bool driveAttachedNow = false;
};

// A device named on the command line is the only detector the run takes: with
// --port the drives are not looked at, with --drive the serial ports are not
// (with both, only the two named devices are).
inline bool LooksForSerialPorts(const UpdaterConfig& config) {
  return !config.port.empty() || config.driveRoot.empty();
}
inline bool LooksForDrives(const UpdaterConfig& config) { return !config.driveRoot.empty() || config.port.empty(); }
