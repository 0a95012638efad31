// Files of the program's own in the current directory (the serial-number file):
// opened only as a regular file of the current user and never through a link,
// so that nothing put in their place makes the program write or read elsewhere.
// A file is created only where nothing stands yet, and known again afterwards by
// its identity, so that a file another program put there (another updater
// working in the same folder) is never taken for ours, read or deleted.
// The result is a C runtime file descriptor in binary mode.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What tells one file from another: its device and inode (on Windows the
// volume's serial number and the file index).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Opens path with the open() flags given (O_RDONLY, O_WRONLY, O_CREAT); -1 and
// the reason when it is a link, not a regular file of this user, or cannot be opened.
int OpenOwnRegularFile(const std::string& path, int flags, std::string& error);

// Creates path as a new file of this user, open for writing. Fails when
// anything stands at path already (a file, a folder, a link, which is not
// followed): `alreadyThere` then says so, and what stands there is left alone.
int CreateOwnFileExclusively(const std::string& path, bool& alreadyThere, std::string& error);

// The identity of an open file.
bool IdentityOf(int fd, FileIdentity& identity, std::string& error);
// The identity of the file at path now (a link is followed); false and the
// reason when nothing stands there.
bool IdentityOfPath(const std::string& path, FileIdentity& identity, std::string& error);

// Deletes path only while it still is the file of `identity`; anything else in
// its place (another program's file, a link) is left alone and false returned.
bool RemoveOwnFile(const std::string& path, const FileIdentity& identity, std::string& error);

// True when anything stands at path (a link is looked at, not followed).
bool EntryExists(const std::string& path, std::string& error);

}  // namespace platform
