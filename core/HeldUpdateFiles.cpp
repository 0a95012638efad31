#include "core/HeldUpdateFiles.h"

#include <algorithm>

#include "format/DetectorFileHeader.h"
#include "platform/Log.h"

uint8_t FileTypeOf(UpdateFileKind kind) { return kind == Firmware ? kFileTypeFirmware : kFileTypePlaced; }

std::optional<HeldFileProblem> CheckHeldFile(UpdateFileKind kind) {
  // A file the download did not receive whole is never sent, not even in part.
  if (UpdateFileLoadable[kind].load(std::memory_order_acquire) == 0)
    return HeldFileProblem{true, "was not downloaded whole"};
  const UpdateFileSlot slot = UpdateFileSlotOf(kind);
  const uint32_t held = std::min(slot.size->load(), slot.capacity);
  if (CheckDetectorFile(slot.data, held, FileTypeOf(kind)) == DetectorFileCheck::Correct) return std::nullopt;
  return HeldFileProblem{false, "is not a detector file of its kind: " +
                                    DescribeDetectorFileCheck(slot.data, held, FileTypeOf(kind))};
}

std::optional<RunFailure> CheckHeldFiles(const char* module, const DownloadProblems& problems) {
  for (UpdateFileKind kind : KindsToLoad()) {
    const std::optional<HeldFileProblem> problem = CheckHeldFile(kind);
    // The run's file stays the first: the log draws every file before the
    // run's file as loaded, and none was.
    if (!problem) continue;
    const std::string file = std::string("the ") + UpdateFileKindName(kind) + " file";
    const std::string& downloadProblem = problems[kind];
    platform::log::Error(module, file + " is not correct (it " + problem->predicate +
                                     (downloadProblem.empty() ? "" : ": " + downloadProblem) + "): nothing is loaded");
    // The user hears what the server did with the file, or what the file is.
    if (problem->notWhole)
      return RunFailure(downloadProblem.empty() ? "it did not come whole" : downloadProblem)
          .Within(file + " could not be downloaded");
    return RunFailure(problem->predicate).Within(file, " ");
  }
  return std::nullopt;
}
