// Writes a file onto the detector's drive the way the detector expects it: as
// "test.msc" in the drive's root, in 512-byte blocks, each tried up to four
// times, with the progress of the current file in ProgressPercent, and on the
// device (synced) when it returns true. Before a load command is sent for it,
// VerifyDriveFile reads it back from the device: the detector loads what the
// drive holds, not what was meant to be written.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kDriveFileName = "test.msc";

// The progress shown before block `blockIndex` of a file of `length` bytes.
int DriveBlockProgress(uint32_t blockIndex, uint32_t length);

// False and a message when "test.msc" cannot be created as a regular file of the
// root folder (a link or anything else in its place is refused, never followed),
// a block fails four attempts (an empty file's single block always fails), or
// the file cannot be synced.
bool WriteDriveFile(const std::string& root, const uint8_t* data, uint32_t length, std::string* error);
// True when "test.msc", read back from the device, holds exactly these bytes.
bool VerifyDriveFile(const std::string& root, const uint8_t* data, uint32_t length, std::string* error);
