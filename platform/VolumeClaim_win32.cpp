// The claim on Windows: a named mutex per volume in the session's namespace.
// Only its existence counts: the second updater that opens the name is told
// that it already exists, and the name goes when the last handle is closed
// (also when an updater ends without letting go).
#include <windows.h>

#include <cctype>

#include "platform/SystemMessage_win32.h"
#include "platform/VolumeClaim.h"

namespace platform {
namespace {

std::string MutexName(const std::string& volume) {
  std::string name = "Local\\KorvexUpdater.Volume.";
  for (char c : volume)
    name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                                        : '_';
  return name;
}

}  // namespace

bool VolumeClaim::Take(const std::string& volume, bool& heldElsewhere, std::string* error) {
  heldElsewhere = false;
  if (Holds(volume)) return true;
  Release();
  HANDLE mutex = CreateMutexA(nullptr, FALSE, MutexName(volume).c_str());
  const DWORD code = GetLastError();
  if (!mutex) {
    if (error) *error = "cannot claim " + volume + ": " + SystemMessage(code);
    return false;
  }
  if (code == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    heldElsewhere = true;
    if (error) *error = volume + " is in use by another updater";
    return false;
  }
  m_os = reinterpret_cast<intptr_t>(mutex);
  m_held = true;
  m_volume = volume;
  return true;
}

void VolumeClaim::Release() {
  if (m_held) CloseHandle(reinterpret_cast<HANDLE>(m_os));
  m_held = false;
  m_volume.clear();
}

}  // namespace platform
