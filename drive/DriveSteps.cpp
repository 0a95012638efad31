/*
 * Passes each reported drive step to one mutex-guarded hook, if set.
 */
#include "drive/DriveSteps.h"

#include <mutex>

namespace {
std::mutex g_hookMutex;
std::function<void(DriveStep, int)> g_hook;
}  // namespace

void SetDriveStepHookForTest(std::function<void(DriveStep, int)> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

void AtDriveStep(DriveStep step, int kind) {
  // The copy is called unlocked, so a hook may replace itself without deadlock.
  std::function<void(DriveStep, int)> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_hook;
  }
  if (hook) hook(step, kind);
}
