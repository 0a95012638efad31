// The serial-number file "SN_update.sn": a detector file header and seven
// characters of serial number, written by INPUT in the current directory and
// read back (and deleted) by the load worker of the link.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/own_file.h"

inline constexpr const char* kSerialNumberFileName = "SN_update.sn";
constexpr size_t kSerialNumberFileSize = 1031;

// A serial number a detector can be given: exactly five ASCII digits (what
// identification reads back on either link).
bool IsFiveDigitSerialNumber(const std::string& text);

// The file's bytes for a detector on `linkKind` (1 serial, otherwise drive).
std::vector<uint8_t> BuildSerialNumberFile(uint8_t linkKind, bool korvexQuill, const std::string& serialNumber);

// The file as this updater wrote it: kept from INPUT until the load worker
// takes it back, so that the worker loads only what this updater wrote.
struct WrittenSerialNumberFile {
  std::string path;
  platform::FileIdentity identity;
  std::vector<uint8_t> bytes;
  // The file held open for reading until the last copy of this goes: its
  // identity cannot pass to a new file (a deleted file's inode is reused).
  std::shared_ptr<const int> heldOpen;
};

// Creates the file where nothing stands yet (a link is never followed) and
// writes `bytes`. A file already there belongs to someone else (another updater
// in the same folder): it is left alone, and `alreadyThere` says so. Errors
// come back as text.
bool WriteNewSerialNumberFile(const std::string& path, const std::vector<uint8_t>& bytes,
                              WrittenSerialNumberFile& written, bool& alreadyThere, std::string& error);
// Reads the file back and deletes it. Its bytes come back only when it is the
// very file written (the same identity) and holds exactly the bytes written;
// anything else stops with the reason. Only our own file is deleted: a file
// that took its place is left alone. This copy lets go of the file it holds
// (on Windows a file is deleted only once no one holds it open).
std::optional<std::vector<uint8_t>> TakeBackSerialNumberFile(WrittenSerialNumberFile& written,
                                                             std::string& error);

// The box of a load stopped because the file is not the one written.
std::string SerialNumberFileLostText(const std::string& reason);
