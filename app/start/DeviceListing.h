// --list: the serial ports and drives that discovery sees.
#pragma once

#include <cstdio>

#include "core/UpdaterConfig.h"

int ListDevices(const UpdaterConfig& config, FILE* out);
