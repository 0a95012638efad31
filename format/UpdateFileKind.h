// The update files a detector is given, what each may weigh, and the fields of
// its identification: facts of the detector, shared by the formats and by the
// state the updater keeps (core/DeviceState.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Update files; the values are also the order of download, transfer and log lines.
enum UpdateFileKind : uint8_t { Voice = 0, Database = 1, RadarFirmware = 2, Firmware = 3 };
constexpr int UpdateFileKindCount = 4;
// The kind's name in messages and the log: "voice", "database", "radar firmware", "firmware".
const char* UpdateFileKindName(UpdateFileKind kind);

// The most each kind's file may hold.
constexpr uint32_t VoiceCapacity = 6291456;
constexpr uint32_t DatabaseCapacity = 4194304;
constexpr uint32_t RadarFirmwareCapacity = 65536;
constexpr uint32_t FirmwareCapacity = 131072;

// LinkKind values.
constexpr uint8_t LinkNone = 0, LinkSerial = 1, LinkDrive = 2;

// The identification's fields as the detector reports them.
constexpr size_t DetectorModelSize = 15;
constexpr size_t DetectorSerialSize = 16;
