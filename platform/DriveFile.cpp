// The drive root file's writing and closing, the same on every system; how it
// is opened and read back is each system's own (DriveFile_posix.cpp,
// DriveFile_win32.cpp).
#include "platform/DriveFile.h"

#include "platform/DeviceIo.h"

namespace platform {

DriveRootFile::~DriveRootFile() { Close(); }

void DriveRootFile::Close() {
  if (m_fd >= 0) CloseDescriptor(m_fd, nullptr);
  m_fd = -1;
}

bool DriveRootFile::WriteAt(uint64_t offset, const void* data, size_t size, std::string* error) {
  if (m_fd < 0) {
    if (error) *error = "it is not open";
    return false;
  }
  return WriteAllAt(m_fd, offset, data, size, error);
}

bool DriveRootFile::SyncAndClose(std::string* error) {
  if (m_fd < 0) {
    if (error) *error = "it is not open";
    return false;
  }
  // Closed whether or not the sync went through; the sync's failure is the one told.
  std::string syncError, closeError;
  const bool synced = SyncDescriptor(m_fd, &syncError);
  const bool closed = CloseDescriptor(m_fd, &closeError);
  m_fd = -1;
  if (!synced || !closed) {
    if (error) *error = !synced ? syncError : closeError;
    return false;
  }
  return true;
}

}  // namespace platform
