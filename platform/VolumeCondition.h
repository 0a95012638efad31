// Whether the volume that holds a file can take writes: a database reports a
// failed write as a bare "disk I/O error", and the user must be told whether
// the disk is full or has turned read-only.
#pragma once

#include <string>

namespace platform {

enum class VolumeCondition { Writable, ReadOnly, Full, Unknown };

// The condition of the volume that holds the file at path: what the system
// says of it, and where that says writable, a byte written beside the file.
VolumeCondition ConditionOfVolumeAt(const std::string& path);

}  // namespace platform
