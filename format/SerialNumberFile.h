// The serial-number file "SN_update.sn": a detector file header and seven
// characters of serial number, written by INPUT in the current directory and
// read back (and deleted) by the load worker of the link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WrittenFile.h"

inline constexpr const char* kSerialNumberFileName = "SN_update.sn";
constexpr size_t kSerialNumberFileSize = 1031;

// A serial number a detector can be given: exactly five ASCII digits (what
// identification reads back on either link).
bool IsFiveDigitSerialNumber(const std::string& text);

// The file's bytes for a detector on `linkKind` (1 serial, otherwise drive).
std::vector<uint8_t> BuildSerialNumberFile(uint8_t linkKind, bool korvexQuill, const std::string& serialNumber);

// The file as this updater wrote it: kept from INPUT until the load worker
// takes it back (platform::TakeBackOwnFile), so that the worker loads only
// what this updater wrote.
using WrittenSerialNumberFile = platform::WrittenFile;

// The box of a load stopped because the file is not the one written.
std::string SerialNumberFileLostText(const std::string& reason);
