// The update transfer over the serial link: waits for the download, loads the
// held files one by one (voice, database, radar firmware unless the detector is
// a KorvexQuill, firmware), and ends with one message and the final state.
#include <vector>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Timing.h"
#include "app/Workers.h"
#include "platform/log.h"
#include "serial/FileExchange.h"
#include "serial/PortExchangeLink.h"
#include "serial/SerialTransfer.h"

namespace {

constexpr const char* kModule = "serial";
constexpr uint8_t kAllFilesDone = 4;

const char* KindName(UpdateFileKind kind) {
  switch (kind) {
    case Voice: return "voice file";
    case Database: return "database file";
    case RadarFirmware: return "radar firmware file";
    case Firmware: break;
  }
  return "firmware file";
}

enum class End { Loaded, NotCorrect, Failed, Shutdown };

// Ends the run after its message, if any: the state changes come after the box,
// and the state is published before DOWNLOAD is enabled.
void Finish(CserialDlg& dlg, const char* message, ui::MessageIcon icon) {
  if (message) dlg.Window().MessageBox(message, icon);
  DownloadState.store(0, std::memory_order_release);
  dlg.Window().EnableControl(IDC_DOWNLOAD, true);
  dlg.Workers().NotifyStateChanged();
}

// The file of a kind as the exchange sends it; false when it is not correct
// (not received whole, or its header fails the check).
bool PrepareHeldFile(UpdateFileKind kind, ExchangeFile& file) {
  const UpdateFileSlot slot = UpdateFileSlotOf(kind);
  // A file the download did not receive whole is never sent, not even in part.
  if (!UpdateFileLoadable[kind].load()) {
    logx::Warn(kModule, std::string(KindName(kind)) + " is not correct: not received whole");
    return false;
  }
  const uint32_t held = std::min(slot.size->load(), slot.capacity);
  return PrepareExchangeFile(slot.data, held, kind == Firmware, file);
}

// Every file is checked before the first byte goes to the detector: a run that
// would stop at a bad file must not leave the detector with a new voice file
// and an old database. The first file that fails is the run's file.
bool AllFilesCorrect() {
  for (UpdateFileKind kind : KindsToLoad()) {
    ExchangeFile file;
    if (!PrepareHeldFile(kind, file)) {
      TransferFileIndex.store(static_cast<uint8_t>(kind));
      logx::Warn(kModule, std::string(KindName(kind)) + " is not correct: nothing is loaded");
      return false;
    }
  }
  return true;
}

End LoadFile(ExchangeLink& link, UpdateFileKind kind) {
  const UpdateFileSlot slot = UpdateFileSlotOf(kind);
  TransferMode.store(kind == Firmware ? kModeUpperImage : kModePlaced);
  CurrentFileData.store(slot.data);
  ProgressPercent.store(0);
  ExchangeFile file;
  if (!PrepareHeldFile(kind, file)) return End::NotCorrect;
  TransferMode.store(file.mode);
  file.name = KindName(kind);
  LoadingBegan.store(true, std::memory_order_release);  // the exchange's start command goes out now
  switch (RunFileExchange(link, file, ExchangeOptions{}).result) {
    case ExchangeResult::Complete: return End::Loaded;
    case ExchangeResult::Failed: return End::Failed;
    case ExchangeResult::Shutdown: break;
  }
  return End::Shutdown;
}

}  // namespace

void AwaitPollQueryAnswer(CserialDlg& dlg) {
  PollTicks.store(0);
  dlg.Workers().WaitUntil([] { return LinkState.load() != 1 || PollTicks.load() > kReplyLimitTicks; });
}

void RunSerialTransfer(CserialDlg& dlg, ExchangeLink& link) {
  if (!dlg.Workers().WaitUntil([] { return DownloadState.load(std::memory_order_acquire) != 1; })) return;
  if (DownloadState.load(std::memory_order_acquire) == 0) {
    logx::Info(kModule, "download stopped; nothing is loaded");
    Finish(dlg, nullptr, ui::MessageIcon::None);
    return;
  }
  DownloadState.store(2, std::memory_order_release);
  dlg.Workers().NotifyStateChanged();
  AwaitPollQueryAnswer(dlg);
  TransferFileIndex.store(0);
  ProgressPercent.store(0);
  if (!AllFilesCorrect()) {
    Finish(dlg, "File is not correct", ui::MessageIcon::None);
    return;
  }

  const auto betweenFiles = std::chrono::microseconds(CurrentTiming().betweenFiles);
  while (TransferFileIndex.load() < kAllFilesDone) {
    if (TransferFileIndex.load() == RadarFirmware && IsKorvexQuill()) TransferFileIndex.store(Firmware);
    const auto kind = static_cast<UpdateFileKind>(TransferFileIndex.load());
    switch (LoadFile(link, kind)) {
      case End::Loaded: break;
      case End::NotCorrect: Finish(dlg, "File is not correct", ui::MessageIcon::None); return;
      case End::Failed: Finish(dlg, "Updating Fail", ui::MessageIcon::Warning); return;
      case End::Shutdown: return;
    }
    if (!link.Pause(betweenFiles)) return;
    TransferFileIndex.fetch_add(1);
  }
  if (!link.Pause(betweenFiles)) return;
  dlg.Window().MessageBox("Updating OK\r\n", ui::MessageIcon::Warning);
  LinkState.store(0);
  TransferFileIndex.store(kAllFilesDone);
  // The final state is published before DOWNLOAD is enabled: a click on it
  // must find the held files (3), not a run still loading (2).
  DownloadState.store(3, std::memory_order_release);
  dlg.Workers().NotifyStateChanged();
  dlg.Window().EnableControl(IDC_DOWNLOAD, true);
  logx::Info(kModule, "update loaded");
}

void SerialTransferWorker(CserialDlg& dlg) {
  PortExchangeLink link(dlg);
  RunSerialTransfer(dlg, link);
}
