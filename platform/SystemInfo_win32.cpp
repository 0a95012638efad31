// The native architecture on Windows: GetNativeSystemInfo, which tells the
// truth also to a 32-bit process under WOW64.
#include <windows.h>

#include "platform/SystemInfo.h"

namespace platform {

int NativeArchitecture() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? kArchitectureAmd64 : kArchitectureOther;
}

}  // namespace platform
