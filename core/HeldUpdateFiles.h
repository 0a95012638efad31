// The update files held for loading, checked as a detector takes them: each
// received whole, and a detector file of its kind whose data is all held.
// Both links check every file before the first byte goes to the detector: a
// run that would stop at a bad file must not leave the detector with a new
// voice file and an old database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/DeviceState.h"
#include "core/RunFailure.h"

// The FileType each file must carry, on the drive as on the serial link: the
// firmware file is a firmware image; voice, database and radar firmware are
// data placed at their DataOffset.
uint8_t FileTypeOf(UpdateFileKind kind);

// Why a held file cannot be loaded, said of it without naming it: each caller
// puts its own subject in front ("it ...", "the voice file ...").
struct HeldFileProblem {
  bool notWhole = false;  // the download did not deliver it whole
  std::string predicate;  // "was not downloaded whole", "is not a detector file of its kind: ..."
};

// Nothing when the held file of `kind` can be loaded.
std::optional<HeldFileProblem> CheckHeldFile(UpdateFileKind kind);

// Nothing when every file this detector is given can be loaded. Otherwise the
// log of `module` names the first that cannot, and the failure says why: for a
// file that did not come whole, what the download found (`problems`). The run's
// file (TransferFileIndex) is left at the first, as nothing was loaded.
std::optional<RunFailure> CheckHeldFiles(const char* module, const DownloadProblems& problems);
