#include "app/console/DeviceListing.h"

// Filled in as the serial and drive discovery land.
int ListDevices(const UpdaterConfig&, FILE* out) {
  std::fprintf(out, "No serial ports or drives found.\n");
  return 0;
}
