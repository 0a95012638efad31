#include <windows.h>

#include <string>

#include "platform/VolumeCondition.h"

namespace platform {
namespace {

constexpr unsigned long long kAlmostFull = 64u << 10;

// One byte written and flushed beside the file: what the volume does with it.
VolumeCondition Probe(const std::string& path) {
  const std::string probe = path + ".probe-" + std::to_string(GetCurrentProcessId());
  HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (h != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    if (!WriteFile(h, "", 1, &written, nullptr) || !FlushFileBuffers(h)) error = GetLastError();
    CloseHandle(h);
  }
  if (error == ERROR_WRITE_PROTECT) return VolumeCondition::ReadOnly;
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return VolumeCondition::Full;
  return error ? VolumeCondition::Unknown : VolumeCondition::Writable;
}

}  // namespace

VolumeCondition ConditionOfVolumeAt(const std::string& path) {
  char root[MAX_PATH] = {};
  if (!GetVolumePathNameA(path.c_str(), root, sizeof root)) return VolumeCondition::Unknown;
  DWORD flags = 0;
  if (GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) && (flags & FILE_READ_ONLY_VOLUME))
    return VolumeCondition::ReadOnly;
  ULARGE_INTEGER available{};
  if (GetDiskFreeSpaceExA(root, &available, nullptr, nullptr) && available.QuadPart < kAlmostFull)
    return VolumeCondition::Full;
  return Probe(path);
}

}  // namespace platform
