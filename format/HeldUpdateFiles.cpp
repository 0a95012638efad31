/*
 * Gates a load on the state of the held update files. The run-wide check asks for the problem text
 * of each kind to load, and an empty text lets it go on. The first problem found ends the walk, so
 * later files are not examined.
 */
#include "format/HeldUpdateFiles.h"

#include <algorithm>

#include "format/DetectorFileHeader.h"
#include "platform/Log.h"

uint8_t FileTypeOf(UpdateFileKind kind) { return kind == Firmware ? kFileTypeFirmware : kFileTypePlaced; }

std::string HeldFileProblem(UpdateFileKind kind) {
  // A file the download did not receive whole is never sent, not even in part.
  if (UpdateFileLoadable[kind].load(std::memory_order_acquire) == 0) return "it was not downloaded whole";
  const UpdateFileSlot slot = UpdateFileSlotOf(kind);
  // The recorded size is cut to the slot's capacity, so the length given to the check never
  // exceeds the buffer.
  const uint32_t held = std::min(slot.size->load(), slot.capacity);
  if (CheckDetectorFile(slot.data, held, FileTypeOf(kind)) == DetectorFileCheck::Correct) return {};
  return "it is not a detector file of its kind: " + DescribeDetectorFileCheck(slot.data, held, FileTypeOf(kind));
}

bool AllFilesCorrect(const char* module) {
  for (UpdateFileKind kind : KindsToLoad()) {
    const std::string problem = HeldFileProblem(kind);
    if (problem.empty()) continue;
    TransferFileIndex.store(static_cast<uint8_t>(kind));
    logx::Error(module, std::string("the ") + UpdateFileKindName(kind) + " file is not correct (" + problem +
                            "): nothing is loaded");
    return false;
  }
  return true;
}
