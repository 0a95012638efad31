// The database release date in the configuration server's reply.
#pragma once

#include <string>

// At most this much of the reply is read.
constexpr size_t kReleaseReplyLimit = 100;

// The characters at offsets 26 to 35 of the reply, stopping early at a NUL or
// at the end of the reply; empty for a reply of 26 bytes or fewer.
std::string ExtractReleaseDate(const std::string& reply);
