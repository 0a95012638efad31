// A serial device given by its path is there when the path exists.
#include <sys/stat.h>

#include "platform/SerialDevices.h"

namespace platform::serialio {

bool SerialDeviceExists(const std::string& device) {
  struct stat st {};
  return stat(device.c_str(), &st) == 0;
}

}  // namespace platform::serialio
