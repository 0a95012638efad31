// Named points of a drive worker's run. Tests act on the drive there, as a user
// or a failing device would (pull the drive out, plug another in, spoil the file
// just written), at exactly that step of the run; the program sets no hook.
#pragma once

#include <functional>

enum class DriveStep {
  FileWritten,  // "test.msc" written and synced; not yet read back, no load command yet
  FileDone,     // a file's turn is over (loaded, or passed over); the next one has not begun
};

// `kind` is the UpdateFileKind of the file. Set it while no worker runs.
void SetDriveStepHookForTest(std::function<void(DriveStep step, int kind)> hook);
void AtDriveStep(DriveStep step, int kind);
