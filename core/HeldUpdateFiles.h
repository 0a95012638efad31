// The update files held for loading, checked as a detector takes them: each
// received whole, and a detector file of its kind whose data is all held.
// Both links check every file before the first byte goes to the detector: a
// run that would stop at a bad file must not leave the detector with a new
// voice file and an old database.
#pragma once

#include <cstdint>
#include <string>

#include "core/DeviceState.h"

// The FileType each file must carry, on the drive as on the serial link: the
// firmware file is a firmware image; voice, database and radar firmware are
// data placed at their DataOffset.
uint8_t FileTypeOf(UpdateFileKind kind);

// Why the held file of `kind` cannot be loaded; empty when it can.
std::string HeldFileProblem(UpdateFileKind kind);

// True when every file this detector is given can be loaded. Otherwise the
// log of `module` and the run's failure reason name the first that cannot;
// the run's file (TransferFileIndex) is left at the first, as nothing was
// loaded.
bool AllFilesCorrect(const char* module);
