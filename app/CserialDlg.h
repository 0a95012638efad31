// The main dialog: its members, handlers and timers. The dialog logic knows no
// toolkit; it reaches the screen only through ui::Window. Its handlers are
// spread over the files of app/ by subsystem (SerialPortHandlers.cpp: the port
// scan and the received-data handlers; DriveHandlers.cpp: the drive scan;
// SerialNumberInput.cpp and SerialNumberCheck.cpp: INPUT and its check;
// ReleaseDateField.cpp: the release date). The workers it starts see it only
// as their WorkerHost, and the serial workers as their PortSource.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Window.h"
#include "core/UpdaterConfig.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"
#include "format/SerialNumberFile.h"
#include "platform/Drives.h"
#include "platform/SerialPort.h"
#include "platform/VolumeClaim.h"
#include "serial/PortSource.h"

class CMycomm;

// A control member bound by id (the stand-in for CEdit / CProgressCtrl members).
struct CControlRef {
  ui::Window* window = nullptr;
  int id = 0;
  void SetWindowText(const std::string& text) const { window->SetControlText(id, text); }
  std::string GetWindowText() const { return window->GetControlText(id); }
  void SetPos(int pos) const { window->SetProgressPos(pos); }
  void SetRange(int low, int high) const { window->SetProgressRange(low, high); }
  void EnableWindow(bool enable) const { window->EnableControl(id, enable); }
  void LineScroll(int lines) const { window->ScrollLines(id, lines); }
  int GetLineCount() const;
};

class CserialDlg : public ui::DialogEvents, public WorkerHost, public PortSource {
 public:
  CserialDlg(ui::Window& window, UpdaterConfig config = {});
  ~CserialDlg() override;
  CserialDlg(const CserialDlg&) = delete;
  CserialDlg& operator=(const CserialDlg&) = delete;

  // --- ui::DialogEvents ---
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnCommand(int id) override;
  void OnEditChange(int id) override;
  bool PreTranslateKey(Key key, int focusedId) override;
  void OnClose() override;
  // A paste into the Serial Number field (SerialNumberInput.cpp).
  bool OnPaste(int id, const std::string& text) override;

  // Data exchange: true moves controls into members, false members into controls.
  // Reading a text longer than its limit fails with the framework's message.
  bool UpdateData(bool saveAndValidate = true);

  // --- CserialDlg.cpp, StartUpdate.cpp, StatusLog.cpp ---
  void RefreshStatusLog();
  void OnDownload();  // DOWNLOAD (1009)
  void OnCancel();    // EXIT (1022) and the close box
  // True once the user chose to leave while the files were being loaded.
  bool LeftDuringLoad() const { return m_leftDuringLoad; }
  // Stops and joins the workers and closes the port; the dialog is then inert.
  void Shutdown();

  // --- SerialPortHandlers.cpp ---
  void ScanSerialPorts();
  long OnCommData(uint32_t wParam, CMycomm* lParam);  // WM_USER+1
  // The reader's own try at a received chunk; false hands it to OnCommData.
  bool OnCommDataFromReader(uint32_t wParam, CMycomm* port);
  // The identification part of the received-data handler (dialog's thread).
  void OnIdentifyChunk(const char* chunk, int n);
  long OnCommClosed(uint32_t wParam, CMycomm* lParam);  // WM_USER+2

  // --- DriveHandlers.cpp, SerialNumberInput.cpp, SerialNumberCheck.cpp ---
  void ScanDrives();
  void OnInput();  // INPUT (1024), Enter in the Serial Number field
  // Writes the serial-number file as a new file; a failure is shown in a box.
  bool CreateSerialNumberFile(const std::vector<uint8_t>& bytes, WrittenSerialNumberFile& written);
  // After a serial-number load (dialog's thread): the number the detector
  // reports at its next identification, or "" for none, confirms the load
  // (DOWNLOAD is offered) or fails it with a box naming both numbers.
  void CheckReportedSerialNumber(const std::string& reported);
  // An identification reply that carries no number while the load is checked.
  void CountReplyWithoutSerialNumber();
  // At the end of each poll: a detector that went away before it reported
  // the number fails the check.
  void WatchSerialNumberCheck();

  // Closes the port object at shutdown, once no notification can reach the
  // dialog any more, and waits for its reader thread.
  void ReleasePortOnShutdown();

  // --- StatusLine.cpp ---
  // Shows the last update's end, or the hint of the device state; window thread.
  void RefreshStatusLine();
  // DOWNLOAD: the last end and reason are over, the next box ends this update.
  void BeginUpdateStatus();
  // The taskbar button: the percent while it loads, none once done, the last
  // percent shown as failed when the update stopped short; progress timer tick.
  void ReportTaskbarProgress();

  // --- ReleaseDateField.cpp ---
  // Starts the request; the field is filled when the answer comes.
  void FetchDatabaseReleaseDate();
  bool ReleaseDateFetched() const { return m_releaseDateFetched.load(std::memory_order_acquire); }

  // --- WorkerHost: forwarded on the calling worker's thread ---
  void MessageBox(const std::string& text, ui::MessageIcon icon) override;
  void RunFailed(const RunFailure& failure) override;
  void KeepDownloadProblems(const DownloadProblems& problems) override;
  DownloadProblems KeptDownloadProblems() const override;
  // Why the latest update or serial-number load failed, in words (which file,
  // which step, what the detector, its drive or the server did); empty while
  // it goes on or when it did not fail. Any thread.
  std::string RunFailureReason() const;
  void EnableDownload() override;
  const UpdaterConfig& Config() const override { return m_config; }
  WorkerThreads& Workers() override { return m_workers; }
  bool DelayMicroseconds(double microseconds) override;

  ui::Window& Window() { return m_window; }

  // Members, in the order of the dialog's declaration.
  // The port of the current serial connection. Shared: a worker that took it
  // keeps it alive after the dialog let go of it (the device vanished). Written
  // on the dialog's thread only, through SetPort; workers read it through
  // PortForWorker.
  std::shared_ptr<CMycomm> m_pComm;
  std::string m_strPortSpeed;
  CControlRef m_editLog;
  CControlRef m_progress;
  int32_t m_bFirmware = 0, m_bVoice = 0, m_bDatabase = 0;
  std::string m_strSerialNumber;
  std::string m_strPrompt;
  uint8_t m_bStartupScan = 0;
  uint8_t m_bReconnectRequired = 0;
  uint8_t m_bDrivePresent = 0;
  // Held on the volume of the detector drive found, so that another updater on
  // this machine leaves that drive alone.
  platform::VolumeClaim m_driveClaim;
  std::string m_strReleaseDate;

  // --- members of the serial part (SerialPortHandlers.cpp) ---
  // A port that would not open for lack of permission or because another
  // program holds it: a box says which and what to do, once per device.
  void ExplainRefusedPort(const std::string& port, platform::serialio::OpenRefusal refusal, const std::string& error);
  std::string m_refusedPortTold;  // the device and reason last told; empty once the device is gone
  // Every port object whose reader thread may still run, m_pComm among them.
  std::vector<std::shared_ptr<CMycomm>> m_livePorts;
  void SetPort(std::shared_ptr<CMycomm> port);
  std::shared_ptr<CMycomm> PortForWorker() override;  // PortSource

  // --- members of the drive part (DriveHandlers.cpp, SerialNumberCheck.cpp) ---
  // False when another updater has claimed the drive; otherwise this dialog claims it.
  bool ClaimDrive(const platform::DriveDescriptor& drive);
  void IdentifyDriveDetector();  // a marked drive found while none is identified
  void HandleDriveRemoval();     // the identified drive detector has gone
  // The number INPUT gave, which the detector must report after its load, and
  // the replies without a number seen meanwhile (dialog's thread only).
  std::string m_serialNumberGiven;
  uint8_t m_serialNumberGivenLink = 0;  // the link of the detector it was given to
  bool CheckingThisDetector() const;
  int m_repliesWithoutNumber = 0;
  std::chrono::steady_clock::time_point m_firstReplyWithoutNumber;

 private:
  void DoDataExchange(bool save, bool& ok);
  void OnCheckToggle(int checkId);
  void OnFilePicker(int pickerId);
  // A new run begins: the reason of the last one is over (StatusLine.cpp).
  void ForgetRunFailure();

  ui::Window& m_window;
  UpdaterConfig m_config;
  WorkerThreads m_workers;
  bool m_shutDown = false;
  bool m_leftDuringLoad = false;
  std::mutex m_portMutex;  // guards m_pComm against the workers' reads
  std::atomic<bool> m_releaseDateFetched{false};
  // An update runs, or has ended with the detector still there: a worker's box ends it.
  std::atomic<bool> m_updateRunning{false};
  // The run's end as its worker handed it over: its reason, and what its
  // download found for the transfer. Workers write it; any thread reads it.
  mutable std::mutex m_runEndMutex;
  std::string m_runFailure;
  DownloadProblems m_downloadProblems;
  std::string m_lastUpdateEnd;  // how the last update ended; empty once the detector went
  std::string m_statusLine;     // as shown
  int m_taskbarPercent = 0;     // the last percent reported for the taskbar button
};

// Limits of the bound text fields.
constexpr int kSerialNumberLimit = 5;
constexpr int kReleaseDateLimit = 10;
