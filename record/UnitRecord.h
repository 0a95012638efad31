// What the record holds of one detector the bench served: where and when, the
// detector, the serial numbers it came with, was given and reported, each file
// that went whole into it, and how its run ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace record {

struct LoadedFile {
  std::string kind;  // "voice", "database", "radar firmware", "firmware", "serial number"
  uint64_t size = 0;
  std::string sha256;
};

struct UnitRecord {
  std::string key;      // unique per unit: a unit delivered twice is recorded once
  std::string station;  // the bench station that served it
  std::string version;  // the updater's version
  std::chrono::system_clock::time_point began, ended;
  std::string link;     // "serial" or "drive"
  std::string device;   // the port, or ROOT=VOLUME
  std::string usbPath;  // the hub slot, where the system tells it
  std::string model;
  std::string serialCame;      // the number the detector came with
  std::string serialGiven;     // the number the bench gave it
  bool serialTyped = false;    // that number was typed from its label (else it came from the pool)
  std::string serialReported;  // the number it reported after that number's load
  std::vector<LoadedFile> files;
  bool ok = false;
  int status = 0;      // what a single run would have ended with
  std::string reason;  // why it failed, in words; empty when ok

  // The number it carries as far as the bench knows: the one given, else the
  // one it came with.
  const std::string& Serial() const { return serialGiven.empty() ? serialCame : serialGiven; }
  bool SerialLoaded() const;  // the serial-number file went whole into it
  // How the number given was chosen: "pool" or "typed"; empty when none was given.
  std::string SerialSource() const { return serialGiven.empty() ? "" : serialTyped ? "typed" : "pool"; }
};

}  // namespace record
