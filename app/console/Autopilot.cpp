#include "app/console/Autopilot.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/ControlIds.h"
#include "core/DeviceState.h"
#include "core/FailureReason.h"
#include "app/start/Options.h"
#include "app/console/ConsolePrinter.h"
#include "format/HeldUpdateFiles.h"
#include "format/SerialNumberFile.h"
#include "platform/Log.h"
#include "platform/SerialDevices.h"

namespace {

constexpr int kSilentAfterPolls = 2;  // two queries in a row without an answer

// True when the download delivered every file of the detector whole and each
// passes the check the transfer makes before sending it: the run could have
// loaded them. Read once the workers have ended.
bool HeldFilesLoadable(bool quill) {
  for (UpdateFileKind kind : {Voice, Database, RadarFirmware, Firmware}) {
    if (kind == RadarFirmware && quill) continue;
    if (!HeldFileProblem(kind).empty()) return false;
  }
  return true;
}

struct PortHolder {
  std::string name;
  std::string pid;
  bool locks = false;  // holds a lock on the port through this descriptor
};

// The other processes that have `device` open, found in /proc where there is
// one (elsewhere the list is empty). A process whose descriptor carries a lock
// (fdinfo's "lock:" lines) is the one that keeps the port from us.
std::vector<PortHolder> PortHolders(const std::string& device) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return {};
  const std::string self = fs::read_symlink("/proc/self", ec).string();
  std::vector<PortHolder> holders;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    if (pid == self || pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(proc->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError) != target || linkError) continue;
      PortHolder holder;
      holder.pid = pid;
      std::ifstream(proc->path() / "comm") >> holder.name;
      std::ifstream info(proc->path() / "fdinfo" / fd->path().filename());
      for (std::string line; std::getline(info, line);)
        if (line.rfind("lock:", 0) == 0) holder.locks = true;
      holders.push_back(holder);
      break;
    }
  }
  return holders;
}

// Why an existing port that the poll could not open stays closed.
std::string UnopenedPortReason(const std::string& port) {
  std::vector<PortHolder> holders = PortHolders(port);
  if (std::any_of(holders.begin(), holders.end(), [](const PortHolder& h) { return h.locks; }))
    holders.erase(std::remove_if(holders.begin(), holders.end(), [](const PortHolder& h) { return !h.locks; }),
                  holders.end());
  if (holders.empty()) return port + " cannot be opened (in use by another program, or not open to this user)";
  std::string who;
  for (const auto& h : holders) who += (who.empty() ? "" : ", ") + h.name + " (pid " + h.pid + ")";
  return port + " is in use by " + who;
}

}  // namespace

Autopilot::Autopilot(ui::ConsoleWindow& window, const Options& options, ConsolePrinter* printer)
    : m_window(window),
      m_printer(printer),
      m_serial(options.serial),
      m_port(options.config.port),
      m_looksForPorts(LooksForSerialPorts(options.config)),
      m_waitDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(options.waitSeconds)),
      m_waitForever(options.waitSeconds == 0),
      m_polls(PollTicks.load()) {}

void Autopilot::OnText(int id, const std::string& text) {
  if (id == IDC_LOG && !text.empty()) m_detectorSeen = true;
  if (id == IDC_PROMPT && text == "Please input serial number") AnswerSerialPrompt();
}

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
  m_window.Post([this] {
    ClearFailureReason();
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
    ClearFailureReason();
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
  if (SerialNumberLoadState.load(std::memory_order_acquire) == SerialLoadRunning)
    m_cutShort = std::string(" while loading the serial-number file ") + kSerialNumberFileName +
                 ": the detector must be given its serial number again";
  else if (DownloadState.load(std::memory_order_acquire) == 2 && LoadingBegan.load(std::memory_order_acquire))
    m_cutShort = std::string(" while loading the ") +
                 UpdateFileKindName(static_cast<UpdateFileKind>(std::min<int>(TransferFileIndex.load(), Firmware))) +
                 " file: the detector is left partly loaded and must be updated again";
  else
    m_cutShort.clear();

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
  if (!m_detectorSeen && !m_waitForever && std::chrono::steady_clock::now() >= m_waitDeadline)
    Finish(ExitNoDetector, m_lastReason.empty() ? "no detector found" : "no detector found: " + m_lastReason);
}

// The status comes from the run's state: whether it finished, whether any of
// it went to the detector, and whether the download left files that could
// have been loaded. The texts of the boxes only say it.
void Autopilot::FinishUpdate() {
  if (DownloadState.load(std::memory_order_acquire) == 3) {
    Finish(ExitUpdated, "Updating OK");
  } else if (LoadingBegan.load(std::memory_order_acquire)) {
    FinishFailedLoad(m_lastBox, "the files could not be loaded into the detector");
  } else if (!HeldFilesLoadable(m_quill)) {
    const std::string reason = RecordedFailureReason();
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
// followed by the reason the worker recorded.
void Autopilot::FinishFailedLoad(const std::string& box, const std::string& fallback) {
  const std::string reason = RecordedFailureReason();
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
  const std::string reason = WaitReason();
  if (reason.empty()) return;
  m_lastReason = reason;
  if (m_reasonsSaid.insert(reason).second) Say(reason);
}

// Judged right after a poll: the port it looked for is gone, could not be
// opened, or was opened and asked but no detector answered.
std::string Autopilot::WaitReason() {
  if (LinkKind.load() != LinkNone || DetectorConnected.load() != 0) return {};
  if (!m_looksForPorts) return {};
  std::string port = m_port;
  if (port.empty()) {
    std::vector<serialio::SerialDevice> devices;
    std::string error;
    if (!serialio::ListDetectorPortCandidates(devices, error)) return {};
    port = serialio::FindDetectorPort(devices);
    if (port.empty()) return {};  // nothing to say: no detector's port is there
  } else if (!serialio::SerialDeviceExists(port)) {
    m_silentPolls = 0;
    return port + " does not exist";
  }
  if (LinkState.load() == 1) {
    // The query of this poll is on its way; the one before it got no answer.
    if (++m_silentPolls >= kSilentAfterPolls) return port + " opens, but no detector answers its identification query";
    return {};
  }
  m_silentPolls = 0;
  return UnopenedPortReason(port);
}

void Autopilot::Say(const std::string& line) {
  logx::Info("update", line);
  if (m_printer) m_printer->Say(line);
}

void Autopilot::Finish(int status, const std::string& text, const std::string& reason) {
  m_result = status;
  m_resultText = text;
  m_failureReason = status == ExitUpdated ? std::string() : reason.empty() ? text : reason;
  // Logged as soon as it is known: the shutdown that follows takes a while.
  logx::Info("update", "result: " + text);
  m_window.EndDialog();
}
