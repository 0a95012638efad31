// What the drive's root file and the raw volume share below them: a C runtime
// file descriptor (on Windows wrapping the system's handle), and buffers
// aligned for I/O that goes around the system's cache, which refuses others.
// One form per system beside this header; the logic above it is written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// A buffer aligned for uncached I/O (O_DIRECT, FILE_FLAG_NO_BUFFERING): to a
// page, which covers 512-byte and 4 KiB sectors. `data` is null when the
// memory cannot be had.
struct AlignedBuffer {
  explicit AlignedBuffer(size_t size);
  ~AlignedBuffer();
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  void* data = nullptr;
};

// Writes all `size` bytes at `offset`; false and the OS's message otherwise.
bool WriteAllAt(int fd, uint64_t offset, const void* data, size_t size, std::string* error);
// Puts what was written through the descriptor onto the device; false and why.
bool SyncDescriptor(int fd, std::string* error);
// Closes the descriptor (and the handle behind it); false and why.
bool CloseDescriptor(int fd, std::string* error);
// Puts the file of a stream, already flushed, onto the device; false and why.
bool SyncStreamFile(FILE* stream, std::string* error);

}  // namespace platform
