// The serial port on Windows: a COM port opened with CreateFileA for
// overlapped I/O, set up as the updater's port class always has (SetupComm,
// its COMMTIMEOUTS, GetCommState/SetCommState, EV_RXCHAR), DTR raised and
// dropped with EscapeCommFunction.
//
// Waiting for input: an overlapped ReadFile of one byte whose time-outs make it
// return as soon as a byte is there (ReadIntervalTimeout and the multiplier
// MAXDWORD); the byte is held back and handed out by the next Read, and the
// rest of what is queued is then read with the port's time-outs. WaitCommEvent
// would be the classic wait, but under Wine it cannot wait on a pseudo-terminal
// (it asks the line for its modem status, which a pty has not, and fails with
// ERROR_OPERATION_ABORTED whenever it would block): a reader built on it spins.
// The read-based wait blocks on Windows and under Wine alike.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/SerialPort.h"
#include "platform/SystemMessage_win32.h"

namespace platform::serialio {
namespace {

using ms = std::chrono::milliseconds;

constexpr DWORD kQueueSize = 50000;
// The wait for the first byte gives up after this long and starts again, so
// an idle reader still passes through its loop now and then.
constexpr DWORD kWaitReadTimeout = 60000;
// Extra time beyond a read's own time-outs before the read is cancelled: the
// driver ends it itself; this only guards against one that does not.
constexpr DWORD kReadSlackMs = 1000;

// Errors with which I/O on a port fails once its device has gone: a USB serial
// device unplugged on Windows, the other side of a pseudo-terminal closed under
// Wine (reads fail with ERROR_BROKEN_PIPE, writes with ERROR_NOT_READY).
bool IsGoneError(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST: return true;
    default: return false;
  }
}

// Windows counts a read that timed out with nothing as a success with 0 bytes;
// Wine fails it with ERROR_TIMEOUT. Both mean "nothing came".
bool IsReadTimeout(DWORD error) { return error == ERROR_TIMEOUT || error == WAIT_TIMEOUT; }

DWORD ClampMs(int64_t value) {
  if (value < 0) return 0;
  if (value > static_cast<int64_t>(MAXDWORD - 1)) return MAXDWORD - 1;
  return static_cast<DWORD>(value);
}

class Win32SerialPort : public SerialPort {
 public:
  Win32SerialPort(HANDLE port, HANDLE readEvent, HANDLE writeEvent, HANDLE wakeEvent, HANDLE nudgeEvent)
      : m_port(port), m_wake(wakeEvent), m_nudge(nudgeEvent) {
    m_ovRead.hEvent = readEvent;
    m_ovWrite.hEvent = writeEvent;
    // What the port's time-outs were set to at the open (Configure sets them).
    GetCommTimeouts(m_port, &m_timeouts);
  }

  ~Win32SerialPort() override {
    CancelIoEx(m_port, nullptr);
    CloseHandle(m_port);
    CloseHandle(m_ovRead.hEvent);
    CloseHandle(m_ovWrite.hEvent);
    CloseHandle(m_wake);
    CloseHandle(m_nudge);
  }

  void Configure(const LineSettings& s) override {
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(m_port, &errors, &stat);
    SetupComm(m_port, kQueueSize, kQueueSize);
    // Nothing is pending yet (the reader starts after this): all four flags.
    PurgeComm(m_port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    {
      std::lock_guard<std::mutex> lock(m_timeoutLock);
      m_timeouts.ReadIntervalTimeout = 100;
      m_timeouts.ReadTotalTimeoutMultiplier = 2;
      m_timeouts.ReadTotalTimeoutConstant = 100;
      m_timeouts.WriteTotalTimeoutMultiplier = 0;
      m_timeouts.WriteTotalTimeoutConstant = 1000;
      SetCommTimeouts(m_port, &m_timeouts);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(m_port, &dcb);  // every field not set below keeps the driver's value
    dcb.fBinary = 1;
    dcb.fParity = 1;
    if (s.baud) dcb.BaudRate = *s.baud;
    if (s.parity)
      dcb.Parity = *s.parity == Parity::None ? NOPARITY : *s.parity == Parity::Even ? EVENPARITY : ODDPARITY;
    if (s.dataBits) dcb.ByteSize = static_cast<BYTE>(*s.dataBits);
    if (s.stopBits)
      dcb.StopBits = *s.stopBits == StopBits::One       ? ONESTOPBIT
                     : *s.stopBits == StopBits::OneHalf ? ONE5STOPBITS
                                                        : TWOSTOPBITS;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutxDsrFlow = 0;
    if (!s.rtsCtsHandshake) {
      dcb.fOutX = 0;
      dcb.fInX = 0;
      dcb.XonLim = 2048;
      dcb.XoffLim = 1024;
    } else {
      dcb.fOutxCtsFlow = 1;
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
    SetCommState(m_port, &dcb);
    SetCommMask(m_port, EV_RXCHAR);
  }

  // A pseudo-terminal under Wine has no modem lines: this fails there with
  // ERROR_INVALID_FUNCTION, and the result is not looked at on either system.
  void SetDtr(bool on) override { EscapeCommFunction(m_port, on ? SETDTR : CLRDTR); }

  WaitResult WaitForInput() override {
    for (;;) {
      const WaitResult r = WaitForFirstByte(kWaitReadTimeout, INFINITE, m_nudge, true, 10);
      if (r != WaitResult::TimedOut) return r;
    }
  }

  void Wake() override { SetEvent(m_wake); }  // stays set: the port is closing

  bool CanLend() const override { return true; }

  // The borrower's wait: the read's own total time-out is its limit, and it
  // does not take the reader's nudge.
  WaitResult WaitForInputFor(ms timeout) override {
    const DWORD limit = ClampMs(timeout.count());
    return WaitForFirstByte(limit == 0 ? 1 : limit, limit + kReadSlackMs, nullptr, false, limit);
  }

  // Auto-reset: ends one wait of the reader's (or the next one).
  void Nudge() override { SetEvent(m_nudge); }
  void TakeNudge() override { ResetEvent(m_nudge); }

  size_t QueuedInput() override {
    COMSTAT stat{};
    const bool ok = ClearErrors(&stat);
    std::lock_guard<std::mutex> lock(m_lookaheadLock);
    return m_lookahead.size() + (ok ? stat.cbInQue : 0);
  }

  ReadResult Read(void* out, size_t length, const ReadTimeouts& to, ms bound) override {
    ReadResult result;
    auto* dst = static_cast<uint8_t*>(out);
    {
      std::lock_guard<std::mutex> lock(m_lookaheadLock);
      result.purges = m_purges.load(std::memory_order_relaxed);
      result.length = std::min(length, m_lookahead.size());
      std::copy_n(m_lookahead.begin(), result.length, dst);
      m_lookahead.erase(m_lookahead.begin(), m_lookahead.begin() + static_cast<std::ptrdiff_t>(result.length));
    }
    if (result.length == length || m_gone) {
      result.gone = m_gone;
      return result;
    }
    size_t want = std::min<size_t>(length - result.length, kQueueSize);
    DWORD waitMs;
    if (to.interval.count() == 0 && to.perByte.count() == 0 && to.constant.count() == 0) {
      // What is queued now. MAXDWORD/0/0 means exactly that on Windows, but
      // Wine's overlapped read then waits for a byte when none is queued: the
      // queue is asked first and only what it holds is read, which completes
      // at once on both.
      COMSTAT stat{};
      if (!ClearErrors(&stat)) {
        result.gone = m_gone;
        return result;
      }
      want = std::min<size_t>(want, stat.cbInQue);
      if (want == 0) return result;
      SetReadTimeouts(MAXDWORD, 0, 0);
      waitMs = kReadSlackMs;
    } else {
      const int64_t total = std::min<int64_t>(to.perByte.count() * static_cast<int64_t>(want) + to.constant.count(),
                                              bound.count());
      if (result.length > 0) {
        // The first byte has come already (held back by the wait): from here
        // on only the time between bytes counts.
        SetReadTimeouts(ClampMs(to.interval.count()), 0, ClampMs(std::min<int64_t>(to.interval.count(), total)));
      } else if (to.perByte.count() * static_cast<int64_t>(want) + to.constant.count() <= bound.count()) {
        SetReadTimeouts(ClampMs(to.interval.count()), ClampMs(to.perByte.count()), ClampMs(to.constant.count()));
      } else {
        SetReadTimeouts(ClampMs(to.interval.count()), 0, ClampMs(total));
      }
      waitMs = ClampMs(total + kReadSlackMs);
    }
    DWORD got = 0;
    DWORD error = 0;
    const Outcome outcome = Transfer(false, dst + result.length, static_cast<DWORD>(want), waitMs, &got, &error,
                                     nullptr, &result.purges);
    result.length += got;
    if (outcome == Outcome::Purged) return result;
    if (outcome == Outcome::Failed && !IsReadTimeout(error) && ConfirmGone(error)) result.gone = true;
    return result;
  }

  bool Write(const void* data, size_t length, ms bound) override {
    if (m_gone) return false;
    COMSTAT stat{};
    ClearErrors(&stat);
    SetWriteTimeout(ClampMs(bound.count()));
    DWORD written = 0;
    DWORD error = 0;
    const Outcome outcome = Transfer(true, const_cast<void*>(data), static_cast<DWORD>(length), ClampMs(bound.count()),
                                     &written, &error);
    ClearErrors(&stat);
    if (outcome == Outcome::Failed && ConfirmGone(error)) return false;
    // A completed write has left the output queue: nothing more to wait for.
    return outcome == Outcome::Done && written == length;
  }

  bool Gone() const override { return m_gone; }

  // The input side only. A read in flight (a wait for the first byte too) is
  // cancelled, as PURGE_RXABORT would: what it took came before the purge, and
  // the count tells its reader so. Reads start under the same lock: none
  // straddles the purge unseen.
  void PurgeInput() override {
    std::lock_guard<std::mutex> lock(m_lookaheadLock);
    PurgeComm(m_port, PURGE_RXCLEAR);
    if (m_readPending) CancelIoEx(m_port, &m_ovRead);
    m_lookahead.clear();
    m_purges.fetch_add(1, std::memory_order_relaxed);
  }

  uint32_t Purges() const override { return m_purges.load(std::memory_order_relaxed); }

 private:
  enum class Outcome { Done, Failed, TimedOut, Woken, Purged };

  // One wait for the first byte: MAXDWORD/MAXDWORD/readLimit returns at once
  // with a queued byte, else with the first one that arrives, else after
  // readLimit with nothing (TimedOut). The byte is held back for the next
  // Read. Cut short by `nudge` when given, and by the closing wake (looked at
  // first when stopOnWake). A wait cut short by someone else's purge or cancel
  // is waited out for backoffMs: an error that keeps coming back is never
  // spun on.
  WaitResult WaitForFirstByte(DWORD readLimit, DWORD waitMs, HANDLE nudge, bool stopOnWake, DWORD backoffMs) {
    uint32_t purges;
    {
      std::lock_guard<std::mutex> lock(m_lookaheadLock);
      if (!m_lookahead.empty()) return WaitResult::Input;
      purges = m_purges.load(std::memory_order_relaxed);
    }
    if (m_gone) return WaitResult::Gone;
    if (stopOnWake && WaitForSingleObject(m_wake, 0) == WAIT_OBJECT_0) return WaitResult::Woken;
    COMSTAT stat{};
    if (!ClearErrors(&stat)) return WaitResult::Gone;
    if (stat.cbInQue > 0) return WaitResult::Input;
    SetReadTimeouts(MAXDWORD, MAXDWORD, readLimit);
    uint8_t byte = 0;
    DWORD got = 0;
    DWORD error = 0;
    const Outcome outcome = Transfer(false, &byte, 1, waitMs, &got, &error, nudge, &purges);
    {
      // A byte taken before a purge is purged input; a wait the purge cut
      // short is simply waited again.
      std::lock_guard<std::mutex> lock(m_lookaheadLock);
      if (m_purges.load(std::memory_order_relaxed) != purges) return WaitResult::TimedOut;
      if (got == 1) m_lookahead.push_back(byte);
    }
    if (outcome == Outcome::Woken) return WaitResult::Woken;
    if (got == 1) return WaitResult::Input;
    if (outcome == Outcome::Failed && !IsReadTimeout(error)) {
      if (ConfirmGone(error)) return WaitResult::Gone;
      WaitForSingleObject(m_wake, backoffMs);
    }
    return WaitResult::TimedOut;
  }

  // One overlapped read or write, waited for at most waitMs (and cut short by
  // Wake, or by `nudge` when given, for a read). A transfer that is abandoned
  // is cancelled and waited for, so that its record and buffer are free again
  // when this returns. A read is started only while the purge count is still
  // `purges` (else Purged, nothing started), and a purge cancels it.
  Outcome Transfer(bool write, void* buffer, DWORD length, DWORD waitMs, DWORD* done, DWORD* error,
                   HANDLE nudge = nullptr, const uint32_t* purges = nullptr) {
    OVERLAPPED& ov = write ? m_ovWrite : m_ovRead;
    ov.Offset = ov.OffsetHigh = 0;
    ResetEvent(ov.hEvent);
    *done = 0;
    BOOL started;
    DWORD startError = 0;
    if (write) {
      started = WriteFile(m_port, buffer, length, nullptr, &ov);
      if (!started) startError = GetLastError();
    } else {
      std::lock_guard<std::mutex> lock(m_lookaheadLock);
      if (purges && m_purges.load(std::memory_order_relaxed) != *purges) return Outcome::Purged;
      started = ReadFile(m_port, buffer, length, nullptr, &ov);
      if (!started) startError = GetLastError();
      m_readPending = started || startError == ERROR_IO_PENDING;
    }
    const Outcome outcome = started || startError == ERROR_IO_PENDING ? Await(write, ov, waitMs, done, error, nudge)
                                                                      : (*error = startError, Outcome::Failed);
    if (!write) {
      std::lock_guard<std::mutex> lock(m_lookaheadLock);
      m_readPending = false;
    }
    return outcome;
  }

  Outcome Await(bool write, OVERLAPPED& ov, DWORD waitMs, DWORD* done, DWORD* error, HANDLE nudge) {
    DWORD waited;
    if (write) {
      waited = WaitForSingleObject(ov.hEvent, waitMs);
    } else {
      HANDLE handles[3] = {ov.hEvent, m_wake, nudge};
      waited = WaitForMultipleObjects(nudge ? 3 : 2, handles, FALSE, waitMs);
    }
    if (waited != WAIT_OBJECT_0) {
      CancelIoEx(m_port, &ov);
      GetOverlappedResult(m_port, &ov, done, TRUE);  // what came before the cancel stays counted
      *error = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ERROR_OPERATION_ABORTED;
      return waited == WAIT_OBJECT_0 + 1 || waited == WAIT_OBJECT_0 + 2 ? Outcome::Woken : Outcome::TimedOut;
    }
    if (!GetOverlappedResult(m_port, &ov, done, FALSE)) {
      *error = GetLastError();
      return Outcome::Failed;
    }
    return Outcome::Done;
  }

  // ClearCommError; a port whose device has gone fails it (ERROR_NOT_READY
  // under Wine, ERROR_ACCESS_DENIED or ERROR_BAD_COMMAND on Windows).
  bool ClearErrors(COMSTAT* stat) {
    DWORD errors = 0;
    if (ClearCommError(m_port, &errors, stat)) return true;
    ConfirmGone(GetLastError());
    return false;
  }

  // True (and the port marked gone for good) when a failure means that the
  // device is no longer there: a known error, or the line's state that can no
  // longer be read.
  bool ConfirmGone(DWORD error) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (IsGoneError(error) || !GetCommState(m_port, &dcb)) m_gone = true;
    return m_gone;
  }

  void SetReadTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
    std::lock_guard<std::mutex> lock(m_timeoutLock);
    if (m_timeouts.ReadIntervalTimeout == interval && m_timeouts.ReadTotalTimeoutMultiplier == multiplier &&
        m_timeouts.ReadTotalTimeoutConstant == constant)
      return;
    m_timeouts.ReadIntervalTimeout = interval;
    m_timeouts.ReadTotalTimeoutMultiplier = multiplier;
    m_timeouts.ReadTotalTimeoutConstant = constant;
    SetCommTimeouts(m_port, &m_timeouts);
  }

  void SetWriteTimeout(DWORD constant) {
    std::lock_guard<std::mutex> lock(m_timeoutLock);
    if (m_timeouts.WriteTotalTimeoutConstant == constant && m_timeouts.WriteTotalTimeoutMultiplier == 0) return;
    m_timeouts.WriteTotalTimeoutMultiplier = 0;
    m_timeouts.WriteTotalTimeoutConstant = constant;
    SetCommTimeouts(m_port, &m_timeouts);
  }

  HANDLE m_port;
  HANDLE m_wake;
  HANDLE m_nudge;
  OVERLAPPED m_ovRead{};
  OVERLAPPED m_ovWrite{};
  // The time-outs are one setting of the port shared by reads and writes,
  // which run on different threads: each side changes only its own fields.
  std::mutex m_timeoutLock;
  COMMTIMEOUTS m_timeouts{};
  // The byte that ended the wait, and any other held back; PurgeInput (any
  // thread) clears them like the driver's queue.
  // Reads of the line start under it, and PurgeInput runs under it.
  std::mutex m_lookaheadLock;
  std::vector<uint8_t> m_lookahead;
  std::atomic<uint32_t> m_purges{0};  // changed under m_lookaheadLock
  bool m_readPending = false;         // a read on m_ovRead is in flight; under m_lookaheadLock
  std::atomic<bool> m_gone{false};
};

// "COM5" becomes "\\.\COM5", the only form that reaches COM10 and above.
std::string DevicePath(const std::string& device) {
  if (device.rfind("\\\\.\\", 0) == 0 || device.rfind("\\\\?\\", 0) == 0) return device;
  return "\\\\.\\" + device;
}

}  // namespace

OpenRefusal ProbeSerialPortOpen(const std::string& device, std::string& error) {
  OpenRefusal why = OpenRefusal::Other;
  if (auto port = OpenSerialPort(device, error, &why)) return OpenRefusal::None;
  return why;
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& device, std::string& error, OpenRefusal* refusal) {
  OpenRefusal ignored;
  OpenRefusal& why = refusal ? *refusal : ignored;
  why = OpenRefusal::Other;
  const std::string path = DevicePath(device);
  // No sharing: the port is ours alone while it is open.
  HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A COM port that another handle holds is refused with "access denied".
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    error = held ? "the port is in use" : platform::SystemMessage(code);
    if (held) why = OpenRefusal::InUse;
    return nullptr;
  }
  // A COM name whose device has gone can still open (Wine keeps the name);
  // only a port whose line state can be read is a port.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) {
    error = "not a serial port, or its device is gone: " + platform::SystemMessage(GetLastError());
    CloseHandle(port);
    return nullptr;
  }
  // The read, write and wake events reset by hand; the nudge by itself.
  HANDLE events[4] = {};
  for (HANDLE& e : events) {
    e = CreateEventA(nullptr, &e != &events[3], FALSE, nullptr);
    if (!e) {
      error = platform::SystemMessage(GetLastError());
      for (HANDLE made : events)
        if (made) CloseHandle(made);
      CloseHandle(port);
      return nullptr;
    }
  }
  why = OpenRefusal::None;
  return std::make_unique<Win32SerialPort>(port, events[0], events[1], events[2], events[3]);
}

}  // namespace platform::serialio
