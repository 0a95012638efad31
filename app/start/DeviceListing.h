// --list: the serial ports and drives that discovery sees.
#pragma once

#include <cstdio>
#include <string>

#include "core/UpdaterConfig.h"

int ListDevices(const UpdaterConfig& config, FILE* out);

// True when sector 1 of the volume carries the detector's marker.
bool HasDetectorMarkerSector(const std::string& volume, std::string& error);
