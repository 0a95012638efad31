#include "core/HeldUpdateFiles.h"

#include <algorithm>

#include "core/FailureReason.h"
#include "format/DetectorFileHeader.h"
#include "platform/Log.h"

uint8_t FileTypeOf(UpdateFileKind kind) { return kind == Firmware ? kFileTypeFirmware : kFileTypePlaced; }

std::string HeldFileProblem(UpdateFileKind kind) {
  // A file the download did not receive whole is never sent, not even in part.
  if (UpdateFileLoadable[kind].load(std::memory_order_acquire) == 0) return "it was not downloaded whole";
  const UpdateFileSlot slot = UpdateFileSlotOf(kind);
  const uint32_t held = std::min(slot.size->load(), slot.capacity);
  if (CheckDetectorFile(slot.data, held, FileTypeOf(kind)) == DetectorFileCheck::Correct) return {};
  return "it is not a detector file of its kind: " + DescribeDetectorFileCheck(slot.data, held, FileTypeOf(kind));
}

bool AllFilesCorrect(const char* module) {
  for (UpdateFileKind kind : KindsToLoad()) {
    const std::string problem = HeldFileProblem(kind);
    // The run's file stays the first: the log draws every file before the
    // run's file as loaded, and none was.
    if (problem.empty()) continue;
    const std::string file = std::string("the ") + UpdateFileKindName(kind) + " file";
    const std::string downloadProblem = DownloadProblem(kind);
    logx::Error(module, file + " is not correct (" + problem +
                            (downloadProblem.empty() ? "" : ": " + downloadProblem) + "): nothing is loaded");
    // The user hears what the server did with the file, or what the file is.
    if (UpdateFileLoadable[kind].load(std::memory_order_acquire) == 0)
      RecordFailureReason(file + " could not be downloaded: " +
                          (downloadProblem.empty() ? "it did not come whole" : downloadProblem));
    else
      // The problem is said of the file as "it ...": the file's name takes its place.
      RecordFailureReason(file + problem.substr(problem.find(' ')));
    return false;
  }
  return true;
}
