// The process-wide state of the attached detector and of the update in progress.
// The dialog's handlers, the serial reader's notifications and the worker threads
// meet here. Numbers are atomics: every value is read and written whole.
// DownloadState hands the downloaded files to the transfer workers and RxArrived /
// RxTotal hand a received chunk to a serial worker: write those with release and
// read them with acquire ordering. Text buffers change only on the dialog's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/TextBuffer.h"      // SetTextBuffer, TextOf
#include "format/UpdateFileKind.h"  // the kinds, their capacities, LinkKind values, field sizes

// --- the detector ---
extern char DetectorModel[DetectorModelSize];    // NUL-terminated when shorter than 15
extern std::atomic<uint8_t> LinkKind;            // 0 none, 1 serial, 2 drive
extern char DetectorSerial[DetectorSerialSize];  // at most 7 characters
extern std::atomic<uint8_t> LinkState;           // 0 idle, 1 query sent, 2 answered
extern std::atomic<int32_t> DetectorConnected;
extern std::atomic<int32_t> SerialKnown;
extern std::atomic<uint8_t> SerialWaitCount;
// Replies without a serial number after which the user is asked for one.
constexpr uint8_t SerialPromptAfterReplies = 5;
extern std::atomic<int32_t> Is64BitWindows;

// --- the update ---
extern std::atomic<uint8_t> DownloadState;  // 0 idle/failed, 1 downloading, 2 loading, 3 done
extern std::atomic<uint8_t> DownloadFileIndex;
extern std::atomic<uint32_t> DownloadLength;
extern std::atomic<uint32_t> DownloadedBytes;
extern std::atomic<uint8_t> TransferFileIndex;
// The files a load passed over (bit 1 << UpdateFileKind): the run's file went
// past them, but none of their bytes reached the detector.
extern std::atomic<uint8_t> TransferPassedOver;
extern std::atomic<int32_t> ProgressPercent;
extern std::string DownloadSerial;
extern std::atomic<uint16_t> PollTicks;  // wraps
// How the last serial-number load ended. The window shows nothing when a load
// fails; the console front end must still learn that it is over. Checking: the
// detector took the file, and its next identification must report the number
// given before the load counts as done.
enum SerialNumberLoadOutcome : uint8_t {
  SerialLoadNone = 0,
  SerialLoadRunning,
  SerialLoadLoaded,
  SerialLoadFailed,
  SerialLoadChecking
};
extern std::atomic<uint8_t> SerialNumberLoadState;
// Set by a transfer worker as it first sends to the detector (the serial
// exchange's start, the drive's first write): from then on a failure leaves
// the detector partly loaded. Cleared by whoever starts an update and needs it.
extern std::atomic<bool> LoadingBegan;

// --- serial reception (filled by OnCommData) ---
constexpr size_t RxTextSize = 20000;
// Bytes of RxText are atomics so that a worker may clear the first byte while
// the dialog's thread fills the next chunk; all accesses are relaxed, the
// ordering comes from RxArrived / RxTotal.
extern std::atomic<char> RxText[RxTextSize];
// Puts a received chunk (at most RxTextSize - 1 bytes) into RxText, with zeros
// after it; only the bytes an earlier chunk used are cleared, the rest are
// zero already. Callable from any thread; publishers are serialised.
void PublishRxText(const char* chunk, size_t length);
extern std::atomic<int32_t> RxTotal;
extern std::atomic<int32_t> RxArrived;

// --- serial loading exchange ---
extern std::atomic<int8_t> TransferMode;
extern std::atomic<uint32_t> UnitSize;
extern std::atomic<uint32_t> UnitCount;
extern std::atomic<uint32_t> TransferTotal;
extern std::atomic<int32_t> BlockSize;
extern std::atomic<const uint8_t*> CurrentFileData;
extern std::atomic<uint32_t> CurrentFileLength;

// --- downloaded update files (static for the whole run, never cleared) ---
extern uint8_t VoiceBuffer[VoiceCapacity];
extern uint8_t DatabaseBuffer[DatabaseCapacity];
extern uint8_t RadarFirmwareBuffer[RadarFirmwareCapacity];
extern uint8_t FirmwareBuffer[FirmwareCapacity];
extern std::atomic<uint32_t> VoiceSize;
extern std::atomic<uint32_t> DatabaseSize;
extern std::atomic<uint32_t> RadarFirmwareSize;
extern std::atomic<uint32_t> FirmwareSize;

// 1 when the latest download run received this kind's file whole (every announced
// byte, nothing beyond the buffer). Cleared for every kind when a run starts, so a
// file left from an earlier run or skipped this time is never loaded.
extern std::atomic<uint8_t> UpdateFileLoadable[UpdateFileKindCount];

// The buffer, capacity and size value of one kind.
struct UpdateFileSlot {
  uint8_t* data;
  uint32_t capacity;
  std::atomic<uint32_t>* size;
};
UpdateFileSlot UpdateFileSlotOf(UpdateFileKind kind);

// --- the detector's drive ---
constexpr size_t DriveLabelSize = 20;
extern std::string DriveRoot;
extern char DriveLabel[DriveLabelSize];

// --- hidden manual file selection ---
extern std::string FirmwareFilePath, FirmwareFileName, VoiceFilePath, VoiceFileName, DatabaseFilePath, DatabaseFileName;
extern std::atomic<int32_t> FirmwareSelected, VoiceSelected, DatabaseSelected;

// True when the first 11 bytes of DetectorModel are "KorvexQuill".
bool IsKorvexQuill();
// The update files this detector is given, in their loading order: a
// KorvexQuill has no radar firmware.
std::vector<UpdateFileKind> KindsToLoad();

// Puts every variable of the group back to zero / empty, as at process start.
// The update-file buffers are left alone. For tests.
void ResetDeviceStateForTest();
