// The build's settings are constants of the formats (the request URLs and the
// drive's load command carry them); they are reached from here too.
#pragma once

#include "format/BuildSettings.h"
