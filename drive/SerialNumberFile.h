// The serial-number file "SN_update.sn": a detector file header and seven
// characters of serial number, written by INPUT in the current directory and
// read back (and deleted) by the load worker of the link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kSerialNumberFileName = "SN_update.sn";
constexpr size_t kSerialNumberFileSize = 1031;

// A serial number a detector can be given: exactly five ASCII digits (what
// identification reads back on either link).
bool IsFiveDigitSerialNumber(const std::string& text);

// The file's bytes for a detector on `linkKind` (1 serial, otherwise drive).
std::vector<uint8_t> BuildSerialNumberFile(uint8_t linkKind, bool korvexQuill, const std::string& serialNumber);

// The file is opened without following a link, and only a regular file of our
// own user is used: a link or a file that another user put in its place is
// refused, never followed or read. Errors come back as text.
bool CreateEmptySerialNumberFile(const std::string& path, std::string& error);
bool WriteSerialNumberFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
// Reads the whole file and deletes it (also when it cannot be read whole).
std::optional<std::vector<uint8_t>> ReadAndDeleteSerialNumberFile(const std::string& path, std::string& error);
