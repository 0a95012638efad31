// The drive of the identified detector: its root (DriveRoot) and the volume on
// which the watch found the marker. The watch writes them on the dialog's thread
// when it identifies a detector, while a drive worker of the previous detector
// may still be reading them; so both sides go through one lock, and a worker
// takes its copy once, at its start, and writes to that drive only.
#pragma once

#include <string>

struct DetectorDrive {
  std::string root;    // ends in '/'
  std::string volume;  // block device or image; empty: the volume mounted at the root
};

void RememberDetectorDrive(const std::string& root, const std::string& volume);
DetectorDrive DetectorDriveCopy();
