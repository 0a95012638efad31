// The folder of its own that each unit runs in (a run writes its serial-number
// file in its current folder). Made before the unit is started, so that a
// folder that cannot be made is said as such, with whether waiting may help,
// instead of being found by the unit's start.
#pragma once

#include <filesystem>

#include "platform/ChildProcess.h"

// Makes `path` and the folders above it that are missing; true once it is a
// folder. Otherwise false, with "cannot make the unit's folder PATH: the
// system's reason" in `failure` and whether it may pass by itself: a full
// volume or quota (space that others free) and a shortage of memory may; a
// read-only volume, a folder that may not be written, a file in the way, a
// name too long or a loop of links do not.
bool MakeUnitFolder(const std::filesystem::path& path, platform::StartFailure& failure);
