// The dialog's serial part: the poll that finds, opens and queries the
// detector's port, and the handlers of the port's two notifications, which
// publish every received chunk to the transfer workers and identify the detector.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "format/IdentifyReply.h"
#include "format/PortRefusalText.h"
#include "platform/Log.h"
#include "platform/PortHolders.h"
#include "serial/CMycomm.h"
#include "serial/PortDiscovery.h"

namespace {

constexpr const char* kLog = "serial";
constexpr const char* kSerialPrompt = "Please input serial number";
constexpr uint8_t kPromptAfterReplies = SerialPromptAfterReplies;

}  // namespace

// Disconnection when the query of the previous poll got no reply.
static void DisconnectMissedReply(CserialDlg& dlg) {
  LinkState = 0;
  DetectorConnected = 0;
  LinkKind = 0;
  if (dlg.m_pComm) dlg.m_pComm->Close();
  dlg.SetPort(nullptr);
  dlg.Window().EnableControl(IDC_DOWNLOAD, false);
  dlg.m_editLog.SetWindowText("");
  dlg.UpdateData(false);
  dlg.m_editLog.LineScroll(dlg.m_editLog.GetLineCount());
  SetTextBuffer(DetectorModel, DetectorModelSize, "");
  SetTextBuffer(DetectorSerial, DetectorSerialSize, "");
  SerialWaitCount = 0;
  dlg.m_strSerialNumber = TextOf(DetectorSerial, DetectorSerialSize);
  dlg.m_strPrompt.clear();
  SerialKnown = 0;
  DownloadState.store(0, std::memory_order_release);
  dlg.Window().EnableControl(IDC_SERIAL_NUMBER, false);
  dlg.Window().EnableControl(IDC_INPUT, false);
  dlg.Window().ShowControl(IDC_INPUT, false);
  dlg.UpdateData(false);
  ProgressPercent = 0;
  dlg.m_progress.SetPos(0);
  dlg.UpdateData(false);
  platform::log::Info(kLog, "detector dropped: no reply to the identification query");
}

// Disconnection when the detector's port is no longer there.
static void DisconnectVanishedPort(CserialDlg& dlg) {
  DetectorConnected = 0;
  if (dlg.m_pComm) dlg.m_pComm->Close();
  dlg.SetPort(nullptr);
  dlg.Window().EnableControl(IDC_DOWNLOAD, false);
  LinkKind = 0;
  SetTextBuffer(DetectorModel, DetectorModelSize, "");
  SetTextBuffer(DetectorSerial, DetectorSerialSize, "");
  SerialWaitCount = 0;
  dlg.m_strSerialNumber.clear();
  dlg.m_strPrompt.clear();
  SerialKnown = 0;
  DownloadState.store(0, std::memory_order_release);
  dlg.Window().EnableControl(IDC_DOWNLOAD, false);
  dlg.Window().EnableControl(IDC_SERIAL_NUMBER, false);
  dlg.Window().EnableControl(IDC_INPUT, false);
  dlg.Window().ShowControl(IDC_INPUT, false);
  ProgressPercent = 0;
  dlg.m_progress.SetPos(0);
  dlg.RefreshStatusLog();
  dlg.UpdateData(false);
  platform::log::Info(kLog, "detector dropped: its port is gone");
}

void CserialDlg::ScanSerialPorts() {
  const uint8_t state = DownloadState.load(std::memory_order_acquire);
  if (state == 1 || state == 2) return;

  if (LinkState == 1 && DetectorConnected == 1) DisconnectMissedReply(*this);
  LinkState = 0;

  std::string port;
  if (!FindPort(m_config, port)) {
    if (DetectorConnected == 1) {
      DetectorConnected = 0;
      if (m_pComm) m_pComm->Close();
      SetPort(nullptr);
      m_window.EnableControl(IDC_DOWNLOAD, false);
    }
    return;
  }

  if (!port.empty()) {
    if (DetectorConnected == 0) {
      // An earlier object that is still open on this port but got no answer is
      // asked again instead of being left to hold the port; one on another
      // port is closed (its reader ends and OnCommClosed deletes it).
      if (m_pComm && m_pComm->m_bOpen && m_pComm->m_strPort == port) {
        LinkState = 1;
        SendQuery(*m_pComm);
        return;
      }
      if (m_pComm) m_pComm->Close();
      SetPort(nullptr);

      auto comm = std::make_shared<CMycomm>(port, m_strPortSpeed, "None", "8 Bit", "1 Bit", m_config.timing);
      SetPort(comm);
      CommNotify notify;
      notify.owner = &m_window;
      notify.onData = [this](uint32_t w, CMycomm* p) { OnCommData(w, p); };
      notify.onClosed = [this](uint32_t w, CMycomm* p) { OnCommClosed(w, p); };
      notify.onDataFromReader = [this](uint32_t w, CMycomm* p) { return OnCommDataFromReader(w, p); };
      if (comm->Open(notify)) {
        m_livePorts.push_back(comm);
        platform::log::Info(kLog, "detector port " + port + " opened");
        m_refusedPortTold.clear();  // refused again later: the user is told again
        LinkState = 1;
        SendQuery(*comm);
      } else {
        // No reader thread was started: the object ends here.
        m_window.EnableControl(IDC_DOWNLOAD, false);
        comm->Close();
        SetPort(nullptr);
        ExplainRefusedPort(port, comm->m_openRefusal, comm->m_openError);
      }
    } else {
      LinkState = 1;
      // A port whose reader ended on its own has nothing to ask: the missing
      // reply drops the detector at the next poll.
      if (m_pComm) SendQuery(*m_pComm);
    }
    return;
  }

  m_refusedPortTold.clear();  // the device went: when it comes back refused, the user is told again
  if (DetectorConnected == 1) DisconnectVanishedPort(*this);
}

void CserialDlg::ExplainRefusedPort(const std::string& port, platform::serialio::OpenRefusal refusal,
                                    const std::string& error) {
  if (refusal != platform::serialio::OpenRefusal::Permission && refusal != platform::serialio::OpenRefusal::InUse)
    return;
  // Once per device and reason, not at every poll.
  const std::string told = port + '\n' + std::to_string(static_cast<int>(refusal));
  if (m_refusedPortTold == told) return;
  m_refusedPortTold = told;
  const auto holders = refusal == platform::serialio::OpenRefusal::InUse
                           ? platform::serialio::PortHolders(port)
                           : std::vector<platform::serialio::PortHolder>{};
  const std::string text = PortRefusalText(port, refusal, holders, error);
  platform::log::Info(kLog, text);  // the box says it on the screen; the support log keeps it
  // Shown from a thread of its own: a box opened inside the poll's tick would
  // hold that timer (a toolkit does not run a timer inside its own handler),
  // and the polls must go on while the box is up.
  m_workers.Start([this, text] { m_window.MessageBox(text, ui::MessageIcon::Warning); });
}

// The reception part of the received-data handler: the port's pending bytes
// (at most RxTextSize - 1) into RxText, their count and the arrival flag
// published for the workers, who are woken. Any thread. Returns the count.
// A pass that a purge overtook is not published: the worker that purged has
// sent its next message, and only the answer to that may reach it.
static int ReceiveChunk(CMycomm& port, uint32_t pending, char* chunk, WorkerThreads& workers) {
  int n;
  {
    CMycomm::PassHandOn handOn(port);
    if (handOn.Stale()) return 0;
    const uint32_t want = std::min<uint32_t>(pending, RxTextSize - 1);
    n = port.ReadData(chunk, want);
    const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    PublishRxText(chunk, length);
    RxArrived.store(1, std::memory_order_release);
    if (n > 0) RxTotal.fetch_add(n, std::memory_order_release);
  }
  workers.NotifyStateChanged();
  return n;
}

bool CserialDlg::OnCommDataFromReader(uint32_t wParam, CMycomm* port) {
  // Only while a load runs: the worker is the one waiting for the reply, and
  // the window has nothing to decide about it.
  if (DownloadState.load(std::memory_order_acquire) != 2) return false;
  char chunk[RxTextSize];
  const int n = ReceiveChunk(*port, wParam, chunk, m_workers);
  // A detector does not identify itself during a load; should one, the window
  // hears of it as ever.
  if (n > 0 && ParseIdentifyReply(chunk, static_cast<size_t>(n)).identified)
    m_window.CallOnWindowThread([&] { OnIdentifyChunk(chunk, n); });
  return true;
}

long CserialDlg::OnCommData(uint32_t wParam, CMycomm*) {
  if (!m_pComm) return 0;
  char chunk[RxTextSize];
  const int n = ReceiveChunk(*m_pComm, wParam, chunk, m_workers);
  OnIdentifyChunk(chunk, n);
  return 0;
}

void CserialDlg::OnIdentifyChunk(const char* chunk, int n) {
  const IdentifyReply reply = ParseIdentifyReply(chunk, n > 0 ? static_cast<size_t>(n) : 0);
  if (reply.identified) {
    LinkState = 2;
    m_workers.NotifyStateChanged();  // a load may be waiting for this answer
    const bool first = DetectorConnected == 0;
    DetectorConnected = 1;
    LinkKind = LinkSerial;
    if (DetectorModel[0] == 0) {
      std::memcpy(DetectorModel, reply.modelName, DetectorModelSize);
      ApplyModelNameRules(DetectorModel);
    }
    if (first) platform::log::Info(kLog, "detector identified: model " + TextOf(DetectorModel, DetectorModelSize));
    RefreshStatusLog();
  }

  if (DetectorConnected == 1) {
    // After a serial-number load, the reply must report the number given.
    if (reply.serial) CheckReportedSerialNumber(*reply.serial);
    else if (reply.identified) CountReplyWithoutSerialNumber();
    if (reply.serial && std::memcmp(reply.serial->data(), DetectorSerial, 5) != 0 && SerialKnown == 0) {
      SerialKnown = 1;
      SerialWaitCount = 0;
      SetTextBuffer(DetectorSerial, DetectorSerialSize, reply.serial->c_str());
      m_strSerialNumber = TextOf(DetectorSerial, DetectorSerialSize);
      UpdateData(false);
      m_window.EnableControl(IDC_SERIAL_NUMBER, false);
      m_window.EnableControl(IDC_INPUT, false);
      m_window.ShowControl(IDC_INPUT, false);
      m_strPrompt.clear();
      m_window.EnableControl(IDC_DOWNLOAD, true);
      UpdateData(false);
      platform::log::Info(kLog, "detector serial number " + m_strSerialNumber);
    }
    const char first = DetectorSerial[0];
    if (SerialKnown == 0 && !(first >= '0' && first <= '9') && SerialWaitCount < kPromptAfterReplies) {
      SerialWaitCount = static_cast<uint8_t>(SerialWaitCount + 1);
      if (SerialWaitCount == kPromptAfterReplies) {
        m_strPrompt = kSerialPrompt;
        m_window.EnableControl(IDC_INPUT, true);
        m_window.ShowControl(IDC_INPUT, true);
        m_window.EnableControl(IDC_SERIAL_NUMBER, true);
        UpdateData(false);
        platform::log::Info(kLog, "the detector has no serial number: asking for it");
      }
    }
  }
  // With the status log and the prompt, not a poll later.
  RefreshStatusLine();
}

long CserialDlg::OnCommClosed(uint32_t, CMycomm* port) {
  // The dialog lets go of the object here; a worker that still holds it (the
  // device vanished mid-transfer) ends it when it lets go too.
  if (m_pComm.get() == port) SetPort(nullptr);
  m_livePorts.erase(std::remove_if(m_livePorts.begin(), m_livePorts.end(),
                                   [port](const std::shared_ptr<CMycomm>& p) { return p.get() == port; }),
                    m_livePorts.end());
  // A transfer waiting for a reply learns at once that none can come.
  m_workers.NotifyStateChanged();
  return 0;
}

void CserialDlg::SetPort(std::shared_ptr<CMycomm> port) {
  std::lock_guard<std::mutex> lock(m_portMutex);
  m_pComm = std::move(port);
}

std::shared_ptr<CMycomm> CserialDlg::PortForWorker() {
  std::lock_guard<std::mutex> lock(m_portMutex);
  return m_pComm;
}

void CserialDlg::ReleasePortOnShutdown() {
  const auto bound = m_config.timing.portIoBound * 3;
  for (auto& port : m_livePorts) {
    port->CutNotifications();
    port->Close();
  }
  for (auto& port : m_livePorts) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!port->ReaderExited() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (port->ReaderExited()) {
      port->JoinReader();
    } else {
      // Its reader waits for a window that no longer runs its loop: let the
      // thread go and keep the object, which it may still touch.
      platform::log::Warn(kLog, "the reader of " + port->m_strPort + " did not end; its port is left open");
      port->AbandonReader();
      // Deliberately never released: the abandoned thread may still use it.
      new std::shared_ptr<CMycomm>(port);
    }
  }
  m_livePorts.clear();
  SetPort(nullptr);
}
