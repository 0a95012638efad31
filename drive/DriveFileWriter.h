// Writes a file onto the detector's drive the way the detector expects it: in
// 512-byte blocks, each tried up to four times, with the progress of the current
// file in ProgressPercent, and on the device (flushed and synced) when it returns
// true, so that a load command sent next finds the whole file.
#pragma once

#include <cstdint>
#include <string>

// The progress shown before block `blockIndex` of a file of `length` bytes.
int DriveBlockProgress(uint32_t blockIndex, uint32_t length);

// False and a message when the file cannot be created, a block fails four
// attempts (an empty file's single block always fails), or it cannot be synced.
bool WriteDriveFile(const std::string& path, const uint8_t* data, uint32_t length, std::string* error);
