// The request for the database release date to the configuration server.
#pragma once

#include <functional>
#include <string>

struct UpdaterConfig;

// The date of the reply; empty for any failure (no reply, a status other than
// 200, a URL too long), which the log records. It keeps a short overall bound,
// and `cancelled` cuts it short.
std::string RequestReleaseDate(const UpdaterConfig& config, std::function<bool()> cancelled);
