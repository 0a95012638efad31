// CMycomm: one open serial port with its reader thread. The reader blocks until
// input arrives, gathers it into the receive buffer in passes and tells the
// owner about every pass, synchronously on the owner's window thread; when the
// port is closed or the device vanishes it ends with a closing notification,
// after which the owner lets go of the object. The owner shares it with a
// worker that uses it, so it ends when the last of them lets go.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/OwnerThread.h"
#include "core/Timing.h"
#include "platform/SerialPort.h"

class CMycomm;

// Receiver of the two notifications (the stand-in for the notify window and
// its WM_USER+1 / WM_USER+2 handlers): both run on the owner's thread.
struct CommNotify {
  OwnerThread* owner = nullptr;
  std::function<void(uint32_t pending, CMycomm* port)> onData;  // after every gathering pass
  std::function<void(uint32_t zero, CMycomm* port)> onClosed;   // once, when the reader ends
  // Tried first, on the reader's own thread: true when it took the pass itself
  // (while a load runs, a reply goes straight to the waiting worker and the
  // window is not woken for it); false hands the pass on to onData.
  std::function<bool(uint32_t pending, CMycomm* port)> onDataFromReader;
};

class CMycomm {
 public:
  static constexpr int32_t kRxBufferSize = 100000;
  static constexpr uint32_t kChunkSize = 50000;
  static constexpr uint32_t kMaxReadRequest = 50000;

  // `timing` gives the port's I/O bound and its settling time at Close.
  CMycomm(std::string port, std::string baud, std::string parity, std::string dataBits, std::string stopBits,
          const Timing& timing);
  ~CMycomm();
  CMycomm(const CMycomm&) = delete;
  CMycomm& operator=(const CMycomm&) = delete;

  int Open(const CommNotify& notify);  // 1 on success, 0 on failure
  void Close();
  void Purge();
  int ReadData(char* out, uint32_t len);
  int WriteData(const void* data, uint32_t len);
  void ReleaseHandles();

  // For the owner at shutdown: no notification is delivered from now on.
  void CutNotifications() { m_notifyCut->store(true, std::memory_order_release); }
  // True once the device has gone away: no reply can come any more, and a
  // running exchange fails at once instead of retrying. Any thread.
  bool IsGone() const { return m_bGone.load(std::memory_order_acquire); }
  // True once the reader thread has returned (or never ran).
  bool ReaderExited() const { return m_readerExited->load(std::memory_order_acquire); }
  // Joins an exited reader, or lets go of one that is stuck (the object must then be kept).
  void JoinReader();
  void AbandonReader();

  // Lending the line. While a load waits for a reply, the waiting worker can
  // read the line itself while the reader thread sleeps: a reply then wakes
  // one thread instead of two. The borrower hands each pass on exactly as the
  // reader would (same pass sizes, the same receive buffer and notifications).
  // LendLine: true once the reader sleeps and the line is the caller's (a
  // port closed meanwhile then refuses ServeLine); false when the port cannot
  // lend (closed, gone, a reader that did not let go within the port's I/O
  // bound, or a platform port that cannot). One borrower at a time.
  bool LendLine();
  void ReturnLine();
  // The borrower's wait: at most `slice` for input, and the pass handed on.
  // False when the line can no longer be served (closed, gone, notifications
  // cut): the borrower then returns it and waits as without it.
  bool ServeLine(std::chrono::milliseconds slice);

  // Taking a pass out of the receive buffer and publishing it, as one step
  // that no purge splits: held by the handler of a pass around both; a purge
  // waits for it. Stale() when a purge came after the pass went into the
  // buffer: its bytes are purged input, and nothing is to be published.
  class PassHandOn {
   public:
    explicit PassHandOn(CMycomm& port);
    bool Stale() const { return m_stale; }

   private:
    std::lock_guard<std::mutex> m_lock;
    bool m_stale;
  };

  // The baud text's rate by the baud table; nothing for a text that names no row.
  static std::optional<uint32_t> BaudRateOf(const std::string& text);
  platform::serialio::LineSettings LineSettingsOf() const;

  std::unique_ptr<platform::serialio::SerialPort> m_hComm;
  // Why the latest Open failed, and the system's word for it.
  platform::serialio::OpenRefusal m_openRefusal = platform::serialio::OpenRefusal::None;
  std::string m_openError;
  CommNotify m_hNotifyWnd;
  std::atomic<int32_t> m_bOpen{0};
  std::atomic<bool> m_bGone{false};
  std::string m_strPort;
  std::string m_strBaud;
  std::string m_strParity;
  std::string m_strDataBits;
  std::string m_strStopBits;
  int32_t m_bNoFlowControl = 1;
  // In place of the overlapped records: the reader thread and its end flags.
  std::thread m_reader;
  std::shared_ptr<std::atomic<bool>> m_readerExited;
  std::shared_ptr<std::atomic<bool>> m_notifyCut;
  std::unique_ptr<char[]> m_RxBuffer;  // kRxBufferSize bytes
  int32_t m_nRxCount = 0;
  std::unique_ptr<std::mutex> m_pRxLock;

 private:
  void Configure();
  void ReaderLoop();
  // Reads what is queued into the chunk; false when nothing was there.
  bool ReadQueued(bool& gone);
  // Takes a read's bytes, found at m_chunk + m_held, into the held bytes.
  // Input received before a purge goes: held bytes read before it, and what
  // the read took when a purge came since it began. True when the held bytes
  // start anew after a purge.
  bool HoldRead(const platform::serialio::ReadResult& r);
  bool HeldArePurged() const;
  // Gathers one pass from the held bytes and hands it on; false when it
  // could not be delivered (notifications cut, window closing).
  bool DeliverPass(bool& gone);
  // Sleeps while the line is lent; true when the device has gone meanwhile.
  bool SleepWhileLent();
  void BumpLine();  // wakes whoever sleeps on the line's hand-over
  // Runs a notification on the window's thread; false when it could not be delivered.
  bool Deliver(const std::function<void(uint32_t, CMycomm*)>& handler, uint32_t wParam);
  uint32_t PassSize(size_t queued) const;

  // Who reads the line: the reader thread, or the worker it is lent to.
  static constexpr uint32_t kReaderHolds = 0, kLendWanted = 1, kLent = 2;
  std::atomic<uint32_t> m_lineOwner{kReaderHolds};
  std::atomic<uint32_t> m_lineChanges{0};  // counts hand-overs and ends, for sleeping on
  // Bytes read from the line and not yet handed on; the line's holder's alone.
  std::unique_ptr<char[]> m_chunk{new char[kChunkSize]};
  uint32_t m_held = 0;
  uint32_t m_heldPurges = 0;  // the port's purge count when the held bytes were read
  // The port's purge count when the latest pass went into the receive buffer.
  std::atomic<uint32_t> m_passPurges{0};
  std::mutex m_handOnLock;  // see PassHandOn
  // A copy: a worker may keep the port after the dialog that opened it is gone.
  const Timing m_timing;
};
