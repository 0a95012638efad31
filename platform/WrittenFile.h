// A file of the program's own written in one go and taken back later (the
// serial-number file): made only where nothing stands yet, and read back only
// while it is still the very file written, holding exactly the bytes written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/OwnFile.h"

namespace platform {

// A file as this program wrote it: kept until the program takes it back, so
// that only what this program wrote is ever read from it.
struct WrittenFile {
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
bool WriteNewOwnFile(const std::string& path, const std::vector<uint8_t>& bytes, WrittenFile& written,
                     bool& alreadyThere, std::string& error);
// Reads the file back and deletes it. Its bytes come back only when it is the
// very file written (the same identity) and holds exactly the bytes written;
// anything else stops with the reason. Only our own file is deleted: a file
// that took its place is left alone. This copy lets go of the file it holds
// (on Windows a file is deleted only once no one holds it open).
std::optional<std::vector<uint8_t>> TakeBackOwnFile(WrittenFile& written, std::string& error);

}  // namespace platform
