#include "app/console/Autopilot.h"

#include <algorithm>
#include <vector>

#include "app/ControlIds.h"
#include "app/CutShort.h"
#include "app/console/ConsolePrinter.h"
#include "app/start/Options.h"
#include "core/DeviceState.h"
#include "core/HeldUpdateFiles.h"
#include "format/PortRefusalText.h"
#include "platform/Log.h"
#include "platform/PortHolders.h"
#include "platform/SerialDevices.h"

namespace {

constexpr int kSilentAfterPolls = 2;  // two queries in a row without an answer

// True when the download delivered every file of the detector whole and each
// passes the check the transfer makes before sending it: the run could have
// loaded them. Read once the workers have ended.
bool HeldFilesLoadable(bool quill) {
  for (UpdateFileKind kind : {Voice, Database, RadarFirmware, Firmware}) {
    if (kind == RadarFirmware && quill) continue;
    if (CheckHeldFile(kind)) return false;
  }
  return true;
}

}  // namespace

Autopilot::Autopilot(ui::ConsoleWindow& window, const Options& options, RunWatch& watch, ConsolePrinter* printer)
    : m_window(window),
      m_watch(watch),
      m_printer(printer),
      m_serial(options.serial),
      m_port(options.config.port),
      m_looksForPorts(LooksForSerialPorts(options.config)),
      m_waitDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(options.waitSeconds)),
      m_waitForever(options.waitSeconds == 0),
      m_polls(PollTicks.load()) {}

void Autopilot::OnVisible(int id, bool visible) {
  if (id == IDC_INPUT && visible) AnswerSerialPrompt();
}

void Autopilot::AnswerSerialPrompt() {
  if (m_serialAnswered || !m_window.IsControlVisible(IDC_INPUT) || !m_window.IsControlEnabled(IDC_INPUT)) return;
  m_serialAnswered = true;
  if (m_serial.empty() && m_serialSource) {
    m_serial = m_serialSource();
    if (m_serial.empty()) {
      Finish(ExitBadInput, "the detector has no serial number, and the bench has none to give it");
      return;
    }
  }
  if (m_serial.empty()) {
    Finish(ExitBadInput, "the detector has no serial number: give it one with --serial NNNNN");
    return;
  }
  m_watch.NoteGiven(m_serial);
  m_window.Post([this] {
    m_window.TypeText(IDC_SERIAL_NUMBER, m_serial);
    m_window.Click(IDC_INPUT);
  });
}

void Autopilot::OnEnabled(int id, bool enabled) {
  if (id != IDC_DOWNLOAD || !enabled || m_downloadClicked || m_result) return;
  m_detectorSeen = true;
  // Counted as clicked only once the click has run: the idle check that follows
  // this tick must not take the update for already over.
  m_window.Post([this] {
    m_quill = IsKorvexQuill();
    m_lastBox.clear();
    LoadingBegan.store(false, std::memory_order_release);
    m_downloadClicked = m_window.Click(IDC_DOWNLOAD);
  });
}

void Autopilot::OnMessageBox(const std::string& text, ui::MessageIcon) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  m_lastBox = line;
}

void Autopilot::OnIdle() {
  // What an end now would cut off, kept for a signal that ends the run.
  m_cutShort = CutShortNow();

  if (m_result) return;
  const RunSnapshot& run = m_watch.Look();
  if (run.answered) m_detectorSeen = true;
  if (run.phase == RunPhase::AskingSerial) AnswerSerialPrompt();
  if (m_result) return;
  // The window says nothing when a serial-number load fails; the console must
  // not wait for a DOWNLOAD that will never be enabled.
  if (m_serialAnswered && SerialNumberLoadState.load(std::memory_order_acquire) == SerialLoadFailed) {
    FinishFailedLoad(m_lastBox, "the serial number could not be loaded into the detector");
    return;
  }
  // The worker's state changes follow its box; the run is over once the
  // update's display timers have stopped themselves.
  if (m_downloadClicked && !m_window.IsTimerRunning(LogTimer) && !m_window.IsTimerRunning(ProgressTimer)) {
    FinishUpdate();
    return;
  }
  WatchTheWait();
  if (!m_detectorSeen && !m_waitForever && std::chrono::steady_clock::now() >= m_waitDeadline) {
    // A port refused to this user, or held by another program, has a status of its own.
    const int status = m_lastRefusal == platform::serialio::OpenRefusal::Permission ? ExitPortRefused
                       : m_lastRefusal == platform::serialio::OpenRefusal::InUse    ? ExitPortInUse
                                                                                    : ExitNoDetector;
    Finish(status, m_lastReason.empty() ? "no detector found" : "no detector found: " + m_lastReason);
  }
}

// The status comes from the run's state: whether it finished, whether any of
// it went to the detector, and whether the download left files that could
// have been loaded. The texts of the boxes only say it.
void Autopilot::FinishUpdate() {
  const RunSnapshot& run = m_watch.Look();
  if (run.phase == RunPhase::Finished) {
    Finish(ExitUpdated, "Updating OK");
  } else if (run.loadingBegan) {
    FinishFailedLoad(m_lastBox, "the files could not be loaded into the detector");
  } else if (!HeldFilesLoadable(m_quill)) {
    const std::string reason = RunFailureReason();
    std::string text = m_lastBox.empty() ? std::string("the update files could not be downloaded") : m_lastBox;
    if (!reason.empty()) text += ": " + reason;
    Finish(ExitDownloadFailed, text + "; nothing was sent to the detector", reason);
  } else {
    // The files were there, but the detector or its drive failed before the
    // first byte reached it.
    FinishFailedLoad(m_lastBox, "the files could not be loaded into the detector");
  }
}

// A load that failed: the box's text (or `fallback` when there was none),
// followed by the reason the worker ended the run on.
void Autopilot::FinishFailedLoad(const std::string& box, const std::string& fallback) {
  const std::string reason = RunFailureReason();
  std::string text = box.empty() ? fallback : box;
  if (!reason.empty()) text += ": " + reason;
  Finish(ExitTransferFailed, text, reason);
}

void Autopilot::WatchTheWait() {
  if (m_detectorSeen) return;
  if (!m_waitingSaid) {
    m_waitingSaid = true;
    Say("Waiting for a detector... (connect it over USB)");
  }
  const uint16_t polls = PollTicks.load();
  if (polls == m_polls) return;
  m_polls = polls;
  platform::serialio::OpenRefusal refusal = platform::serialio::OpenRefusal::None;
  const std::string reason = WaitReason(refusal);
  if (reason.empty()) return;
  m_lastReason = reason;
  m_lastRefusal = refusal;
  // A port refused to the user or held by another program: the dialog's box
  // says it, in the same words.
  const bool boxed = refusal == platform::serialio::OpenRefusal::Permission ||
                     refusal == platform::serialio::OpenRefusal::InUse;
  if (m_reasonsSaid.insert(reason).second && !boxed) Say(reason);
}

// Judged right after a poll: the port it looked for is gone, could not be
// opened, or was opened and asked but no detector answered.
std::string Autopilot::WaitReason(platform::serialio::OpenRefusal& refusal) {
  if (LinkKind.load() != LinkNone || DetectorConnected.load() != 0) return {};
  if (!m_looksForPorts) return {};
  std::string port = m_port;
  if (port.empty()) {
    std::vector<platform::serialio::SerialDevice> devices;
    std::string error;
    if (!platform::serialio::ListDetectorPortCandidates(devices, error)) return {};
    port = platform::serialio::FindDetectorPort(devices);
    if (port.empty()) return {};  // nothing to say: no detector's port is there
  } else if (!platform::serialio::SerialDeviceExists(port)) {
    m_silentPolls = 0;
    return port + " does not exist";
  }
  if (LinkState.load() == 1) {
    // The query of this poll is on its way; the one before it got no answer.
    if (++m_silentPolls >= kSilentAfterPolls) return port + " opens, but no detector answers its identification query";
    return {};
  }
  m_silentPolls = 0;
  // Why the poll could not open it, in the words of the dialog's box.
  std::string error;
  refusal = platform::serialio::ProbeSerialPortOpen(port, error);
  if (refusal == platform::serialio::OpenRefusal::None) return {};  // free again: the next poll opens it
  return PortRefusalText(port, refusal,
                         refusal == platform::serialio::OpenRefusal::InUse
                             ? platform::serialio::PortHolders(port)
                             : std::vector<platform::serialio::PortHolder>{},
                         error);
}

std::string Autopilot::RunFailureReason() const { return m_runFailure ? m_runFailure() : std::string(); }

void Autopilot::Say(const std::string& line) {
  platform::log::Info("update", line);
  if (m_printer) m_printer->Say(line);
}

void Autopilot::Finish(int status, const std::string& text, const std::string& reason) {
  m_result = status;
  m_resultText = text;
  m_failureReason = status == ExitUpdated ? std::string() : reason.empty() ? text : reason;
  // Logged as soon as it is known: the shutdown that follows takes a while.
  platform::log::Info("update", "result: " + text);
  m_window.EndDialog();
}
