// The serial-number load over the serial link: the serial-number file that
// INPUT wrote is read whole and deleted at once, then sent with the loading
// exchange in mode 2. Only success is reported; a failure ends silently.
#include <vector>

#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Timing.h"
#include "app/Workers.h"
#include "drive/SerialNumberFile.h"
#include "platform/log.h"
#include "serial/FileExchange.h"
#include "serial/PortExchangeLink.h"
#include "serial/SerialTransfer.h"

namespace {

constexpr const char* kModule = "serial";

// The whole file, which is deleted before anyone looks at it; nothing when it
// cannot be read (a link or another user's file in its place is not read).
bool TakeSerialNumberFile(std::vector<uint8_t>& data) {
  std::string error;
  auto bytes = ReadAndDeleteSerialNumberFile(kSerialNumberFileName, error);
  if (!bytes) {
    logx::Error(kModule, std::string("cannot read ") + kSerialNumberFileName + ": " + error);
    return false;
  }
  data = std::move(*bytes);
  return true;
}

void EndSilently() {
  SerialNumberLoadState.store(SerialLoadFailed, std::memory_order_release);
  DownloadState.store(0, std::memory_order_release);
}

}  // namespace

void RunSerialNumberLoad(CserialDlg& dlg, ExchangeLink& link, const std::string& serialNumber) {
  DownloadState.store(2, std::memory_order_release);
  dlg.Workers().NotifyStateChanged();
  AwaitPollQueryAnswer(dlg);

  std::vector<uint8_t> data;
  ExchangeFile file;
  if (!TakeSerialNumberFile(data)) {
    logx::Warn(kModule, "serial-number file cannot be read");
    EndSilently();
    dlg.Workers().NotifyStateChanged();
    return;
  }
  if (!PrepareExchangeFile(data.data(), static_cast<uint32_t>(data.size()), false, file)) {
    EndSilently();
    dlg.Workers().NotifyStateChanged();
    return;
  }
  file.name = "serial-number file";
  const ExchangeReport report = RunFileExchange(link, file, ExchangeOptions{false});
  data.clear();
  if (report.result == ExchangeResult::Shutdown) return;
  if (report.result == ExchangeResult::Failed) {
    EndSilently();
    dlg.Workers().NotifyStateChanged();
    return;
  }
  if (!link.Pause(std::chrono::microseconds(CurrentTiming().serialNumberSettle))) return;
  dlg.Window().MessageBox("Serial number " + serialNumber + " is loaded", ui::MessageIcon::Information);
  // The end is published before the timer offers DOWNLOAD again.
  LinkState.store(0);
  SerialNumberLoadState.store(SerialLoadLoaded, std::memory_order_release);
  DownloadState.store(0, std::memory_order_release);
  dlg.Workers().NotifyStateChanged();
  dlg.Window().StartTimer(SerialLoadedTimer, static_cast<int>(CurrentTiming().serialLoadedDelay.count()));
  logx::Info(kModule, "serial number loaded");
}

void SerialNumberLoadWorker(CserialDlg& dlg, std::string serialNumber) {
  PortExchangeLink link(dlg);
  RunSerialNumberLoad(dlg, link, serialNumber);
}
