// The devices the bench watches: the ports and drives given on the command
// line, or what discovery sees on both links (every port of the detector's
// driver, every removable drive whose sector 1 carries the detector's marker).
#pragma once

#include <string>
#include <vector>

struct Options;

struct WatchedDevice {
  std::string link;  // "serial" or "drive"
  std::string port;
  std::string root, volume;
  bool named = false;  // given on the command line, not found by discovery
  std::string Name() const { return link == "serial" ? port : root + "=" + volume; }
  std::string Key() const { return link + ":" + Name(); }
};

class DeviceWatch {
 public:
  explicit DeviceWatch(const Options& options);
  // The devices there now.
  std::vector<WatchedDevice> Present();
  // What is watched, for the bench's first line.
  std::string Describe() const;

 private:
  std::vector<WatchedDevice> m_given;
  bool m_discover;
};
