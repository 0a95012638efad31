// Named points of a drive worker's run. Tests act on the drive there, as a user
// or a failing device would (pull the drive out, plug another in, spoil the file
// just written), at exactly that step of the run; the program sets no hook.
// The hook travels in the run's configuration (UpdaterConfig::driveStepHook),
// which knows the steps only as numbers.
#pragma once

#include <functional>

#include "core/UpdaterConfig.h"

enum class DriveStep {
  FileWritten,  // "test.msc" written and synced; not yet read back, no load command yet
  FileDone,     // a file's turn is over (loaded, or passed over); the next one has not begun
};

// Runs the configuration's hook, if any; `kind` is the UpdateFileKind of the file.
void AtDriveStep(const UpdaterConfig& config, DriveStep step, int kind);
// The configuration's form of a hook that takes the step by its name.
std::function<void(int step, int kind)> DriveStepHook(std::function<void(DriveStep step, int kind)> hook);
