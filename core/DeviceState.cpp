#include "core/DeviceState.h"

#include <cstring>
#include <mutex>

char DetectorModel[DetectorModelSize];
std::atomic<uint8_t> LinkKind{0};
char DetectorSerial[DetectorSerialSize];
std::atomic<uint8_t> LinkState{0};
std::atomic<int32_t> DetectorConnected{0};
std::atomic<int32_t> SerialKnown{0};
std::atomic<uint8_t> SerialWaitCount{0};
std::atomic<int32_t> Is64BitWindows{0};

std::atomic<uint8_t> DownloadState{0};
std::atomic<uint8_t> SerialNumberLoadState{SerialLoadNone};
std::atomic<bool> LoadingBegan{false};
std::atomic<uint8_t> DownloadFileIndex{0};
std::atomic<uint32_t> DownloadLength{0};
std::atomic<uint32_t> DownloadedBytes{0};
std::atomic<uint8_t> TransferFileIndex{0};
std::atomic<uint8_t> TransferPassedOver{0};
std::atomic<int32_t> ProgressPercent{0};
std::string DownloadSerial;
std::atomic<uint16_t> PollTicks{0};

std::atomic<char> RxText[RxTextSize];

namespace {
std::mutex g_rxTextLock;
size_t g_rxTextUsed = 0;  // RxText[g_rxTextUsed..] are zero
}  // namespace

void PublishRxText(const char* chunk, size_t length) {
  // The last element gets no text here, so RxText stays terminated even for an oversized chunk,
  // whose tail is dropped: of 25000 bytes, 19999 are kept.
  if (length > RxTextSize - 1) length = RxTextSize - 1;
  std::lock_guard<std::mutex> lock(g_rxTextLock);
  for (size_t i = 0; i < length; ++i) RxText[i].store(chunk[i], std::memory_order_relaxed);
  // Wipes what is left of a longer predecessor: after a chunk of 10 bytes, one of 4 clears indexes
  // 4 to 9.
  for (size_t i = length; i < g_rxTextUsed; ++i) RxText[i].store(0, std::memory_order_relaxed);
  g_rxTextUsed = length;
}
std::atomic<int32_t> RxTotal{0};
std::atomic<int32_t> RxArrived{0};

std::atomic<int8_t> TransferMode{0};
std::atomic<uint32_t> UnitSize{0};
std::atomic<uint32_t> UnitCount{0};
std::atomic<uint32_t> TransferTotal{0};
std::atomic<int32_t> BlockSize{0};
std::atomic<const uint8_t*> CurrentFileData{nullptr};
std::atomic<uint32_t> CurrentFileLength{0};

uint8_t VoiceBuffer[VoiceCapacity];
uint8_t DatabaseBuffer[DatabaseCapacity];
uint8_t RadarFirmwareBuffer[RadarFirmwareCapacity];
uint8_t FirmwareBuffer[FirmwareCapacity];
std::atomic<uint32_t> VoiceSize{0};
std::atomic<uint32_t> DatabaseSize{0};
std::atomic<uint32_t> RadarFirmwareSize{0};
std::atomic<uint32_t> FirmwareSize{0};
std::atomic<uint8_t> UpdateFileLoadable[UpdateFileKindCount];

// Not an atomic: RememberDetectorDrive and DetectorDriveCopy reach this string under g_driveMutex.
std::string DriveRoot;
char DriveLabel[DriveLabelSize];

std::string FirmwareFilePath, FirmwareFileName, VoiceFilePath, VoiceFileName, DatabaseFilePath, DatabaseFileName;
std::atomic<int32_t> FirmwareSelected{0}, VoiceSelected{0}, DatabaseSelected{0};

// The slot points at the globals, so a store through size changes the shared value. Firmware
// leaves the switch and shares the final return with values outside the enum.
UpdateFileSlot UpdateFileSlotOf(UpdateFileKind kind) {
  switch (kind) {
    case Voice: return {VoiceBuffer, VoiceCapacity, &VoiceSize};
    case Database: return {DatabaseBuffer, DatabaseCapacity, &DatabaseSize};
    case RadarFirmware: return {RadarFirmwareBuffer, RadarFirmwareCapacity, &RadarFirmwareSize};
    case Firmware: break;
  }
  return {FirmwareBuffer, FirmwareCapacity, &FirmwareSize};
}

bool IsKorvexQuill() { return std::memcmp(DetectorModel, "KorvexQuill", 11) == 0; }

// A position in the list isn't the kind's value: for a KorvexQuill, Firmware (3) is at index 2.
std::vector<UpdateFileKind> KindsToLoad() {
  if (IsKorvexQuill()) return {Voice, Database, Firmware};
  return {Voice, Database, RadarFirmware, Firmware};
}

void ResetDeviceStateForTest() {
  std::memset(DetectorModel, 0, sizeof DetectorModel);
  std::memset(DetectorSerial, 0, sizeof DetectorSerial);
  std::memset(DriveLabel, 0, sizeof DriveLabel);
  LinkKind = 0;
  LinkState = 0;
  DetectorConnected = 0;
  SerialKnown = 0;
  SerialWaitCount = 0;
  Is64BitWindows = 0;
  DownloadState = 0;
  SerialNumberLoadState = SerialLoadNone;
  DownloadFileIndex = 0;
  DownloadLength = 0;
  DownloadedBytes = 0;
  TransferFileIndex = 0;
  TransferPassedOver = 0;
  ProgressPercent = 0;
  PollTicks = 0;
  LoadingBegan = false;
  DownloadSerial.clear();
  {
    std::lock_guard<std::mutex> lock(g_rxTextLock);
    for (auto& c : RxText) c.store(0, std::memory_order_relaxed);
    g_rxTextUsed = 0;
  }
  RxTotal = 0;
  RxArrived = 0;
  TransferMode = 0;
  UnitSize = 0;
  UnitCount = 0;
  TransferTotal = 0;
  BlockSize = 0;
  CurrentFileData = nullptr;
  CurrentFileLength = 0;
  VoiceSize = 0;
  DatabaseSize = 0;
  RadarFirmwareSize = 0;
  FirmwareSize = 0;
  for (auto& f : UpdateFileLoadable) f = 0;
  DriveRoot.clear();
  FirmwareFilePath.clear();
  FirmwareFileName.clear();
  VoiceFilePath.clear();
  VoiceFileName.clear();
  DatabaseFilePath.clear();
  DatabaseFileName.clear();
  FirmwareSelected = 0;
  VoiceSelected = 0;
  DatabaseSelected = 0;
}
