// The virtual detector's drive mode: the other side of a drive-connected update.
// A directory stands for the drive's root and an image file for its volume (the
// marker in sector 1, the label in its file system). The detector watches sector 0;
// when the load command appears it takes "test.msc" from the root, checks its
// header, records it as loaded and clears the command by putting back what the
// sector held before (on a FAT image, its boot sector). A loaded serial-number
// file puts the number into the volume label.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct DriveModeOptions {
  std::string root;                        // the drive's files
  std::string image;                       // the drive's volume
  std::string recordDir;                   // where loaded files are recorded (empty: nowhere)
  std::array<uint8_t, 4> commandMarker{};  // the four bytes that open a command sector
  int pollMs = 5;                          // how often sector 0 is looked at
  int vanishAfterLoads = -1;               // unplugged (the image taken away) after this many loads
  // A faulty detector: a serial-number load stores these five digits ("" none:
  // the label is left as it was) instead of the number it carried, when set.
  bool misstoreSerial = false;
  std::string misstoredSerial;
};

// Parses "--drive ROOT=IMAGE --load-marker HEX8 [--record DIR] [--poll-ms N]
// [--vanish-after-loads N] [--misstore-serial DIGITS|none]".
bool ParseDriveModeOptions(const std::vector<std::string>& args, DriveModeOptions& options, std::string& error);
std::string DriveModeUsageText();

// What the detector did with one load command.
struct DriveLoadRecord {
  int order = 0;          // 1 for the first load
  bool accepted = false;  // the header was correct
  uint32_t size = 0;      // bytes of test.msc
  uint8_t fileType = 0;
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
  std::string reason;  // why it was refused
};

class DriveModeDetector {
 public:
  // Keeps the volume's sector 0 as first seen: a command is cleared by putting it back.
  explicit DriveModeDetector(DriveModeOptions options);

  // Looks at sector 0 once; true when a load command was found and handled.
  bool PollOnce();
  // Polls until `stop` becomes true.
  void Run(const std::atomic<bool>& stop);
  int LoadCount() const { return m_loads.load(); }

 private:
  bool IsCommand(const uint8_t* sector) const;
  void KeepRestingSector(const uint8_t* sector);
  DriveLoadRecord Load();
  void Record(const DriveLoadRecord& record, const std::vector<uint8_t>& bytes);
  bool ClearCommand();
  void Unplug();
  void StoreSerialNumber(const uint8_t* digits);

  DriveModeOptions m_options;
  std::vector<uint8_t> m_restingSector0;
  bool m_haveResting = false;
  std::atomic<int> m_loads{0};
};

// The simulator's drive mode as a program: runs until SIGTERM/SIGINT.
int RunDriveMode(const std::vector<std::string>& args);
