// The start that both front ends share: the command line, and the options that
// end the program at once (--help, --version, --list, a bad option) or set it
// up (--verbose, --log).
#pragma once

#include <optional>

#include "app/start/Options.h"

// The exit status when the program is to end now; nothing when it goes on with
// `options` filled in.
std::optional<int> StartFrontEnd(int argc, char** argv, const char* program, bool console, Options& options);
