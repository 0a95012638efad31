// The 1024-byte header that begins every file loaded into a detector, and the
// load command sector that a drive worker writes to sector 0. Pure code, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

constexpr size_t kDetectorHeaderSize = 1024;
constexpr size_t kHeaderMarkOffset = 256;
constexpr uint8_t kHeaderMarkBuilt = '$';    // as the file is built
constexpr uint8_t kHeaderMarkOnDrive = '#';  // in the copy written onto a drive
constexpr uint8_t kFileTypePlaced = 2;       // data placed at DataOffset ("s" command)
constexpr uint8_t kFileTypeFirmware = 1;     // a firmware image

struct DetectorFileHeader {
  uint8_t FileType = 0;
  uint32_t DataOffset = 0;
  uint32_t DataLength = 0;
};

// True when bytes 0 to 5 are "BRMSC" and a zero byte (`size` bytes readable).
bool HasDetectorMarker(const uint8_t* data, size_t size);

// The header of a file of `size` bytes; nothing when it is shorter than the
// header or lacks the marker.
std::optional<DetectorFileHeader> ReadDetectorFileHeader(const uint8_t* data, size_t size);

// The check both transfer paths make before any of a file goes to a detector:
// the marker, the FileType that the file's use needs, and every data byte that
// the header announces held in the `size` bytes of the file.
enum class DetectorFileCheck { Correct, NoMarker, WrongFileType, DataNotHeld };
DetectorFileCheck CheckDetectorFile(const uint8_t* data, size_t size, uint8_t wantedFileType);
// Why a file failed the check, for the log.
std::string DescribeDetectorFileCheck(const uint8_t* data, size_t size, uint8_t wantedFileType);

// Writes the marker, FileType, DataOffset and DataLength into a header buffer of
// kDetectorHeaderSize bytes (the rest is left as it is).
void WriteDetectorFileHeader(uint8_t* header, const DetectorFileHeader& fields);

uint32_t ReadLe32(const uint8_t* p);
void WriteLe32(uint8_t* p, uint32_t value);

constexpr size_t kSectorSize = 512;
constexpr uint8_t kLoadCommandLoadFile = 3;  // load "test.msc" from the drive's root

// The load command sector: the build's four-byte command marker, the command
// number 3, then zeros.
std::array<uint8_t, kSectorSize> LoadCommandSector();
// The four marker bytes of this build.
std::array<uint8_t, 4> LoadCommandMarker();
