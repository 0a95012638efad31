// Which record the bench and the record's commands open: --record, or the
// default file of this user.
#pragma once

#include <string>

struct Options;

// --record, or $XDG_DATA_HOME/korvex-updater/bench.sqlite (%LOCALAPPDATA% on
// Windows); empty, and why, when there is no --record and no data folder.
std::string RecordTarget(const Options& options, std::string& error);
