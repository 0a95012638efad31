/*
 * Builds the serial-number file in memory and takes it through its life on disk: created or
 * emptied, filled, later read back and removed. CreateEmptySerialNumberFile has to run before
 * WriteSerialNumberFile, which asks for neither creation nor truncation. The digit check stands
 * apart and touches no file.
 */
#include "drive/SerialNumberFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/DeviceState.h"
#include "drive/DetectorFileHeader.h"
#include "platform/own_file.h"

namespace {

constexpr uint32_t kDriveDataOffset = 0x00020000;        // 131,072
constexpr uint32_t kSerialQuillDataOffset = 0x007E0000;  // 8,257,536
constexpr uint32_t kSerialDataOffset = 0x007F0000;       // 8,323,072
constexpr size_t kSerialTextLength = 7;

}  // namespace

std::vector<uint8_t> BuildSerialNumberFile(uint8_t linkKind, bool korvexQuill, const std::string& serialNumber) {
  std::vector<uint8_t> file(kDetectorHeaderSize, 0);
  const bool serialLink = linkKind == LinkSerial;
  // A drive link gets 0x20000 and the firmware type whatever the model; korvexQuill chooses
  // between 0x7E0000 and 0x7F0000 only on the serial link.
  WriteDetectorFileHeader(file.data(),
                          {serialLink ? kFileTypePlaced : kFileTypeFirmware,
                           !serialLink ? kDriveDataOffset : korvexQuill ? kSerialQuillDataOffset : kSerialDataOffset,
                           static_cast<uint32_t>(kSerialTextLength)});
  // Byte 6 stays zero: the marker takes bytes 0 to 5, and this text, copied without its
  // terminator, bytes 7 to 11.
  std::memcpy(file.data() + 7, "TAVRO", 5);
  file[kHeaderMarkOffset] = kHeaderMarkBuilt;

  std::string text;
  // Zeros go in front: "12345" becomes "0012345", and 1024 + 7 gives 1031 bytes. Longer input is
  // cut to its first seven characters.
  for (size_t n = serialNumber.size(); n < kSerialTextLength; ++n) text += '0';
  text += serialNumber;
  text.resize(kSerialTextLength, '\0');
  file.insert(file.end(), text.begin(), text.end());
  return file;
}

bool CreateEmptySerialNumberFile(const std::string& path, std::string& error) {
  int fd = platform::OpenOwnRegularFile(path, O_WRONLY | O_CREAT, error);
  if (fd < 0) return false;
  // O_CREAT keeps an existing file's contents, so the truncation is what empties it.
  bool ok = ftruncate(fd, 0) == 0;
  if (!ok) error = std::strerror(errno);
  ::close(fd);
  return ok;
}

bool WriteSerialNumberFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  int fd = platform::OpenOwnRegularFile(path, O_WRONLY, error);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that came before any byte was written is no failure; a short write just advances
    // done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "nothing was written";
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a delayed write error only at close, so its result counts too.
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadAndDeleteSerialNumberFile(const std::string& path, std::string& error) {
  if (!platform::EntryExists(path, error)) return std::nullopt;
  int fd = platform::OpenOwnRegularFile(path, O_RDONLY, error);
  if (fd < 0) {
    // Whatever stands in its place goes too (a link is removed, not its target).
    ::unlink(path.c_str());
    return std::nullopt;
  }
  struct stat st {};
  std::vector<uint8_t> data;
  bool ok = fstat(fd, &st) == 0;
  if (ok) {
    data.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Cuts off the unread zeros when the file ended before st_size.
    data.resize(done);
  } else {
    error = std::strerror(errno);
  }
  ::close(fd);
  ::unlink(path.c_str());
  if (!ok) return std::nullopt;
  return data;
}

bool IsFiveDigitSerialNumber(const std::string& text) {
  if (text.size() != 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
