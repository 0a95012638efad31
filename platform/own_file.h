// Files of the program's own in the current directory (the serial-number file):
// opened only as a regular file of the current user and never through a link,
// so that nothing put in their place makes the program write or read elsewhere.
// The result is a C runtime file descriptor in binary mode.
#pragma once

#include <string>

namespace platform {

// Opens path with the open() flags given (O_RDONLY, O_WRONLY, O_CREAT); -1 and
// the reason when it is a link, not a regular file of this user, or cannot be opened.
int OpenOwnRegularFile(const std::string& path, int flags, std::string& error);

// True when anything stands at path (a link is looked at, not followed).
bool EntryExists(const std::string& path, std::string& error);

}  // namespace platform
