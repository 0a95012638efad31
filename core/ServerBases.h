// Where a run's requests go: the front end's override of each endpoint, else
// the build's host.
#pragma once

#include <string>

struct UpdaterConfig;

// scheme://host[:port][/path] of each endpoint.
std::string UpdateServerBase(const UpdaterConfig& config);
std::string ConfigServerBase(const UpdaterConfig& config);
