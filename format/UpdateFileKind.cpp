#include "format/UpdateFileKind.h"

const char* UpdateFileKindName(UpdateFileKind kind) {
  switch (kind) {
    case Voice: return "voice";
    case Database: return "database";
    case RadarFirmware: return "radar firmware";
    case Firmware: break;
  }
  return "firmware";
}
