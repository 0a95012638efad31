#include "drive/DriveSteps.h"

#include <utility>

void AtDriveStep(const UpdaterConfig& config, DriveStep step, int kind) {
  if (config.driveStepHook) config.driveStepHook(static_cast<int>(step), kind);
}

std::function<void(int, int)> DriveStepHook(std::function<void(DriveStep, int)> hook) {
  if (!hook) return {};
  return [hook = std::move(hook)](int step, int kind) { hook(static_cast<DriveStep>(step), kind); };
}
