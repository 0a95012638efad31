// The native architecture on Linux: the machine field of uname.
#include <sys/utsname.h>

#include <cstring>

#include "platform/SystemInfo.h"

namespace platform {

int NativeArchitecture() {
  utsname u{};
  if (uname(&u) == 0 && std::strcmp(u.machine, "x86_64") == 0) return kArchitectureAmd64;
  return kArchitectureOther;
}

}  // namespace platform
