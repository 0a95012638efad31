// A serial port as the updater's port class needs it: exclusive open, line
// settings, DTR, a blocking wait for input that another thread can cut short,
// reads bounded by Windows-style time-outs, writes that count as done once the
// output has drained, and an input purge. One source per OS implements it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::serialio {

enum class Parity { None, Even, Odd };
enum class StopBits { One, OneHalf, Two };

// Settings to apply; an empty field keeps what the driver reports.
struct LineSettings {
  std::optional<uint32_t> baud;
  std::optional<Parity> parity;
  std::optional<int> dataBits;
  std::optional<StopBits> stopBits;
  bool rtsCtsHandshake = false;
};

// Read time-outs: between two bytes, and in all (multiplier per requested byte
// plus a constant). The interval applies once the first byte has come. All
// three zero: no waiting, only what is queued now.
struct ReadTimeouts {
  std::chrono::milliseconds interval{100};
  std::chrono::milliseconds perByte{2};
  std::chrono::milliseconds constant{100};
};

// TimedOut only from WaitForInputFor.
enum class WaitResult { Input, Woken, Gone, TimedOut };

struct ReadResult {
  size_t length = 0;
  bool gone = false;  // the device went away (unplugged, other side closed)
  // The port's purge count when the read began. A purge ends a read in flight,
  // so all a read returns was received before any purge that came after this
  // count: Purges() differing from it means the bytes are purged input.
  uint32_t purges = 0;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual void Configure(const LineSettings& settings) = 0;
  virtual void SetDtr(bool on) = 0;  // errors ignored (a pseudo-terminal has no modem lines)
  // Blocks until input is queued, Wake is called, or the device is gone.
  virtual WaitResult WaitForInput() = 0;
  // Cuts WaitForInput and a running Read short; callable from any thread.
  virtual void Wake() = 0;
  virtual size_t QueuedInput() = 0;
  // Reads up to `length` bytes within the time-outs, never longer than `bound`.
  virtual ReadResult Read(void* out, size_t length, const ReadTimeouts& timeouts, std::chrono::milliseconds bound) = 0;
  // Writes all bytes and waits for them to leave the output queue; false when
  // that did not happen within `bound` or the write failed.
  virtual bool Write(const void* data, size_t length, std::chrono::milliseconds bound) = 0;
  // Discards received bytes not yet read and ends a Read in flight (it takes
  // nothing more), as one step that no read of the line straddles; counted.
  // The output side is left alone: a completed write has already left it.
  virtual void PurgeInput() = 0;
  // How many purges there have been. Callable from any thread.
  virtual uint32_t Purges() const = 0;
  // True once the device has gone away (unplugged, other side closed): nothing
  // sent or received on it can succeed any more. Callable from any thread.
  virtual bool Gone() const = 0;

  // Lending the line to another thread (see CMycomm::LendLine). A port that
  // can: a wait for input with a time limit, and a nudge that ends the
  // reader's WaitForInput (taking the nudge) without closing the port.
  // TakeNudge drops a nudge still pending once the line has changed hands, so
  // that it cuts nothing short later. Ports that cannot keep the line with
  // their reader.
  virtual bool CanLend() const { return false; }
  virtual WaitResult WaitForInputFor(std::chrono::milliseconds) { return WaitResult::TimedOut; }
  virtual void Nudge() {}
  virtual void TakeNudge() {}
};

// Why a port did not open: this user may not use the device (Linux: the open
// failed with EACCES or EPERM), another program holds it (EBUSY, a lock held;
// on Windows ERROR_ACCESS_DENIED, which is how Windows says "in use"), or
// anything else (the OS's message says what).
enum class OpenRefusal { None, Permission, InUse, Other };

// Opens a device for exclusive use; nothing, the OS's message and (when asked)
// the kind of refusal on failure.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& device, std::string& error,
                                           OpenRefusal* refusal = nullptr);

// Why the open that OpenSerialPort makes would fail now, learnt by making it
// and letting go at once without touching the line (None when it opens).
OpenRefusal ProbeSerialPortOpen(const std::string& device, std::string& error);

}  // namespace platform::serialio
