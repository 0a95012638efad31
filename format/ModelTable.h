// Which update files a detector model gets and under which names: one table,
// read from the top, the first row whose name begins DetectorModel wins.
#pragma once

#include <cstddef>

struct ModelRow {
  const char* name;         // nullptr on the last row, which takes every other model
  const char* modelPrefix;  // goes before the serial number in the sn value
  const char* voiceExt;     // tcTemp_voice_ext
  const char* firmwareExt;  // tcTemp_fw_ext
  bool hasRadarFirmware;    // false: three files, the radar firmware is not asked for
};

// The row for a model text of at most `size` bytes (it need not be terminated).
const ModelRow& ModelRowFor(const char* model, size_t size);
