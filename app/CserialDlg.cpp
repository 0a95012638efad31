// The main dialog's construction, initialisation, message dispatch and timers.
#include "app/CserialDlg.h"

#include <cstring>

#include "app/ControlIds.h"
#include "app/CutShort.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "platform/Log.h"
#include "platform/SystemInfo.h"

namespace {

constexpr const char* kReconnectPrompt = "Please disconnect and then reconnect the unit";
constexpr const char* kExitDuringTransferQuestion =
    "An update is running. If you exit now, the detector keeps a partly loaded file and must be updated again. "
    "Exit anyway?";

}  // namespace

// Counts the line feeds and adds one, so empty text gives 1 and "a\r\nb\r\n" gives 3: the closing
// break opens an empty last line.
int CControlRef::GetLineCount() const {
  std::string text = window->GetControlText(id);
  int lines = 1;
  for (char c : text)
    if (c == '\n') ++lines;
  return lines;
}

CserialDlg::CserialDlg(ui::Window& window, UpdaterConfig config) : m_window(window), m_config(std::move(config)) {
  m_editLog = {&m_window, IDC_LOG};
  m_progress = {&m_window, IDC_PROGRESS};
}

// The workers' lambdas capture this, so they have to be stopped before the members go.
CserialDlg::~CserialDlg() { Shutdown(); }

bool CserialDlg::OnInitDialog() {
  // Steps 1 to 3 (controls, system menu, icon) belong to the window back end.
  m_strPortSpeed = "40000000";
  UpdateData(false);

  m_progress.SetRange(0, 100);
  m_progress.SetPos(0);

  LinkKind = 0;
  LinkState = 0;
  DetectorConnected = 0;
  SerialKnown = 0;

  m_window.EnableControl(IDC_DOWNLOAD, false);

  m_bFirmware = 0;
  FirmwareSelected = 0;
  m_window.EnableControl(IDC_FIRMWARE_PATH, false);
  m_window.EnableControl(IDC_FIRMWARE_PICK, false);
  m_bVoice = 0;
  VoiceSelected = 0;
  m_window.EnableControl(IDC_VOICE_PATH, false);
  m_window.EnableControl(IDC_VOICE_PICK, false);
  m_bDatabase = 0;
  DatabaseSelected = 0;
  m_window.EnableControl(IDC_DATABASE_PATH, false);
  m_window.EnableControl(IDC_DATABASE_PICK, false);

  Is64BitWindows = platform::NativeArchitecture() == platform::kArchitectureAmd64 ? 1 : 0;

  SerialWaitCount = 0;
  UpdateData(false);

  m_strSerialNumber.clear();

  // A drive-type detector already attached is only marked, never taken into use:
  // the prompt blinks until it has been removed.
  m_bReconnectRequired = 0;
  m_bStartupScan = 1;
  ScanDrives();
  if (m_bReconnectRequired == 1) {
    m_window.StartTimer(BlinkTimer, static_cast<int>(m_config.timing.blinkPeriod.count()));
    m_strPrompt = kReconnectPrompt;
  }
  m_bStartupScan = 0;

  m_window.EnableControl(IDC_SERIAL_NUMBER, false);
  m_window.EnableControl(IDC_INPUT, false);
  m_window.ShowControl(IDC_INPUT, false);

  m_window.StartTimer(PollTimer, static_cast<int>(m_config.timing.pollPeriod.count()));

  SetTextBuffer(DetectorModel, DetectorModelSize, "");
  SetTextBuffer(DetectorSerial, DetectorSerialSize, "");

  DownloadState.store(0, std::memory_order_release);

  FetchDatabaseReleaseDate();
  RefreshStatusLine();
  // Step 17 ends by writing every member to its control: the prompt of step 12
  // is on the screen with the window, and the blink starts in phase.
  UpdateData(false);
  return true;
}

void CserialDlg::OnTimer(int id) {
  switch (id) {
    case PollTimer:
      if (LinkKind != LinkDrive) {
        ScanSerialPorts();
        PollTicks.fetch_add(1);
        m_workers.NotifyStateChanged();
      }
      if (LinkKind != LinkSerial) ScanDrives();
      WatchSerialNumberCheck();
      RefreshStatusLine();
      break;
    case ProgressTimer:
      UpdateData(true);
      m_progress.SetPos(ProgressPercent);
      UpdateData(false);
      ReportTaskbarProgress();
      if (uint8_t s = DownloadState.load(std::memory_order_acquire); s == 3 || s == 0)
        m_window.StopTimer(ProgressTimer);
      break;
    case LogTimer:
      RefreshStatusLog();
      if (uint8_t s = DownloadState.load(std::memory_order_acquire); s == 3 || s == 0) m_window.StopTimer(LogTimer);
      break;
    case BlinkTimer:
      m_strPrompt = m_strPrompt.empty() ? kReconnectPrompt : "";
      UpdateData(false);
      break;
    case SerialLoadedTimer:
      m_strPrompt.clear();
      m_window.EnableControl(IDC_DOWNLOAD, true);
      m_window.StopTimer(SerialLoadedTimer);
      UpdateData(false);
      break;
    default: break;
  }
}

void CserialDlg::OnCommand(int id) {
  switch (id) {
    case IDC_DOWNLOAD: OnDownload(); break;
    case IDC_EXIT: OnCancel(); break;
    case IDC_INPUT: OnInput(); break;
    case IDC_CHECK_FIRMWARE:
    case IDC_CHECK_VOICE:
    case IDC_CHECK_DATABASE: OnCheckToggle(id); break;
    case IDC_FIRMWARE_PICK:
    case IDC_VOICE_PICK:
    case IDC_DATABASE_PICK: OnFilePicker(id); break;
    default: break;
  }
}

void CserialDlg::OnEditChange(int id) {
  if (id != IDC_SERIAL_NUMBER) return;
  // Re-applies the field's limit; the text itself is unchanged.
  UpdateData(true);
  UpdateData(false);
}

// Escape and Enter return true wherever the focus is, and only Enter in the serial number field
// acts. OnInput then uses m_strSerialNumber, which OnEditChange keeps in step with the field.
bool CserialDlg::PreTranslateKey(Key key, int focusedId) {
  if (key == Key::Escape) return true;
  if (key == Key::Enter) {
    if (focusedId == IDC_SERIAL_NUMBER) OnInput();
    return true;
  }
  return false;
}

void CserialDlg::OnClose() { OnCancel(); }

void CserialDlg::OnCancel() {
  // Ending the window stops a transfer or a serial-number load in the middle
  // and leaves the detector with part of a file: the user is asked first.
  if (DownloadState.load(std::memory_order_acquire) == 2) {
    if (!m_window.AskYesNo(kExitDuringTransferQuestion)) return;
    // The support log keeps what was cut off: the detector needs another update.
    // Not a warning on stderr: the front end says it in its own end line, and
    // on a terminal a line written under the live bar would break it.
    const std::string cut = CutShortNow();
    platform::log::Info("update", "ended during the update" +
                                      (cut.empty() ? std::string(", before any of it reached the detector") : cut));
    m_leftDuringLoad = true;
  }
  m_window.EndDialog();
}

// The destructor calls this again after an explicit call, hence the flag. Workers stop before the
// port is released, because one of them may still be using it.
void CserialDlg::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_workers.StopAll();
  ReleasePortOnShutdown();
}

// Fractions of a microsecond are cut off: 1500.7 waits 1500, and 0.9 waits 0. The result is that
// of Pause, passed on to the worker.
bool CserialDlg::DelayMicroseconds(double microseconds) {
  return m_workers.Pause(std::chrono::microseconds(static_cast<int64_t>(microseconds)));
}

void CserialDlg::EnableDownload() { m_window.EnableControl(IDC_DOWNLOAD, true); }
