#include "app/CutShort.h"

#include <algorithm>

#include "core/DeviceState.h"
#include "format/SerialNumberFile.h"

std::string CutShortNow() {
  if (SerialNumberLoadState.load(std::memory_order_acquire) == SerialLoadRunning)
    return std::string(" while loading the serial-number file ") + kSerialNumberFileName +
           ": the detector must be given its serial number again";
  if (DownloadState.load(std::memory_order_acquire) == 2 && LoadingBegan.load(std::memory_order_acquire))
    return std::string(" while loading the ") +
           UpdateFileKindName(static_cast<UpdateFileKind>(std::min<int>(TransferFileIndex.load(), Firmware))) +
           " file: the detector is left partly loaded and must be updated again";
  return "";
}
