// The update transfer over the serial link: waits for the download, loads the
// held files one by one (voice, database, radar firmware unless the detector is
// a KorvexQuill, firmware), and ends with one message and the final state.
#include <optional>
#include <vector>

#include "core/DeviceState.h"
#include "core/HeldUpdateFiles.h"
#include "core/RunFailure.h"
#include "core/Timing.h"
#include "core/UpdaterConfig.h"
#include "core/WorkerEndings.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"
#include "platform/Log.h"
#include "serial/FileExchange.h"
#include "serial/PortExchangeLink.h"
#include "serial/SerialWorkers.h"

namespace {

constexpr const char* kModule = "serial";
constexpr uint8_t kAllFilesDone = 4;

enum class End { Loaded, NotCorrect, Failed, Shutdown };

// Ends the run after its message, if any: a failed run's reason goes to the
// host before its box, the state changes come after the box, and the state is
// published before DOWNLOAD is enabled.
void Finish(WorkerHost& host, const char* message, ui::MessageIcon icon,
            const std::optional<RunFailure>& failure = std::nullopt) {
  if (failure) host.RunFailed(*failure);
  if (message) host.MessageBox(message, icon);
  DownloadState.store(0, std::memory_order_release);
  host.EnableDownload();
  host.Workers().NotifyStateChanged();
}

// The file of a kind as the exchange sends it; false when it is not correct.
bool PrepareHeldFile(UpdateFileKind kind, ExchangeFile& file) {
  if (CheckHeldFile(kind)) return false;
  const UpdateFileSlot slot = UpdateFileSlotOf(kind);
  const uint32_t held = std::min(slot.size->load(), slot.capacity);
  return PrepareExchangeFile(slot.data, held, kind == Firmware, file);
}

struct FileEnd {
  End end;
  std::optional<RunFailure> failure;  // NotCorrect and Failed: the file, the step and what the detector did
};

FileEnd LoadFile(ExchangeLink& link, const Timing& timing, UpdateFileKind kind) {
  const UpdateFileSlot slot = UpdateFileSlotOf(kind);
  TransferMode.store(kind == Firmware ? kModeUpperImage : kModePlaced);
  CurrentFileData.store(slot.data);
  ProgressPercent.store(0);
  ExchangeFile file;
  const std::string fileWords = std::string("the ") + UpdateFileKindName(kind) + " file";
  if (!PrepareHeldFile(kind, file))
    return {End::NotCorrect, RunFailure("is not a detector file of its kind").Within(fileWords, " ")};
  TransferMode.store(file.mode);
  const std::string name = std::string(UpdateFileKindName(kind)) + " file";
  file.name = name.c_str();
  LoadingBegan.store(true, std::memory_order_release);  // the exchange's start command goes out now
  const ExchangeReport report = RunFileExchange(link, file, ExchangeOptions{true, timing});
  switch (report.result) {
    case ExchangeResult::Complete: return {End::Loaded, std::nullopt};
    case ExchangeResult::Failed: return {End::Failed, RunFailure(report.reason).Within(fileWords, ", ")};
    case ExchangeResult::Shutdown: break;
  }
  return {End::Shutdown, std::nullopt};
}

}  // namespace

void AwaitPollQueryAnswer(WorkerHost& host) {
  PollTicks.store(0);
  host.Workers().WaitUntil([] { return LinkState.load() != 1 || PollTicks.load() > kReplyLimitTicks; });
}

void RunSerialTransfer(WorkerHost& host, ExchangeLink& link) {
  if (!host.Workers().WaitUntil([] { return DownloadState.load(std::memory_order_acquire) != 1; })) return;
  if (DownloadState.load(std::memory_order_acquire) == 0) {
    platform::log::Info(kModule, "download stopped; nothing is loaded");
    Finish(host, nullptr, ui::MessageIcon::None);
    return;
  }
  DownloadState.store(2, std::memory_order_release);
  host.Workers().NotifyStateChanged();
  AwaitPollQueryAnswer(host);
  TransferFileIndex.store(0);
  TransferPassedOver.store(0);
  ProgressPercent.store(0);
  if (std::optional<RunFailure> failure = CheckHeldFiles(kModule, host.KeptDownloadProblems())) {
    Finish(host, "File is not correct", ui::MessageIcon::None, failure);
    return;
  }

  const auto betweenFiles = std::chrono::microseconds(host.Config().timing.betweenFiles);
  while (TransferFileIndex.load() < kAllFilesDone) {
    if (TransferFileIndex.load() == RadarFirmware && IsKorvexQuill()) TransferFileIndex.store(Firmware);
    const auto kind = static_cast<UpdateFileKind>(TransferFileIndex.load());
    const FileEnd loaded = LoadFile(link, host.Config().timing, kind);
    switch (loaded.end) {
      case End::Loaded: break;
      case End::NotCorrect: Finish(host, "File is not correct", ui::MessageIcon::None, loaded.failure); return;
      case End::Failed: Finish(host, "Updating Fail", ui::MessageIcon::Warning, loaded.failure); return;
      case End::Shutdown: return;
    }
    if (!link.Pause(betweenFiles)) return;
    TransferFileIndex.fetch_add(1);
  }
  if (!link.Pause(betweenFiles)) return;
  EndUpdateLoaded(host);
  platform::log::Info(kModule, "update loaded");
}

void SerialTransferWorker(WorkerHost& host, PortSource& ports) {
  PortExchangeLink link(host, ports);
  RunSerialTransfer(host, link);
}
