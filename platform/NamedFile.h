// Files that the user names on the command line (the support log, the CA file).
// Whatever stands at such a name is never waited on: a FIFO nobody reads, a
// device or a folder is refused at once with the reason, so that a start-up or a
// request cannot hang on it where no signal is looked at.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Empty when nothing stands at path or a regular file does (a link is
// followed); otherwise why it cannot serve as a file ("it is a FIFO" ...).
// Opens nothing.
std::string NotARegularFile(const std::string& path);

// Opens path for appending, creating it when missing; null and the reason when
// it is not a regular file or cannot be opened.
FILE* OpenAppendRegularFile(const std::string& path, std::string& error);

// Flushes what was written to `file` through to the disk (fflush, then fsync).
bool FlushToDisk(FILE* file, std::string& error);

// Takes an exclusive lock on an open file for as long as it stays open; false
// when another process holds one (`heldElsewhere`) or locks fail.
bool LockWhileOpen(FILE* file, bool& heldElsewhere, std::string& error);

// Reads a regular file of at most maxBytes whole; false and the reason otherwise.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& contents, std::string& error);

}  // namespace platform
