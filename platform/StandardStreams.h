// A program started with its standard input, output or error closed would
// hand those numbers to the next files it opens, and then write its own output
// into them (a --list line into the support log, say). They are taken by the
// null device first.
#pragma once

namespace platform {

void OpenClosedStandardStreams();

}  // namespace platform
