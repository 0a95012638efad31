// The serial-number load over the serial link: the serial-number file that
// INPUT wrote is read whole and deleted at once, then sent with the loading
// exchange in mode 2. Success is reported, then checked against the detector's
// next identification; a failed exchange ends silently, a file that is not the
// one INPUT wrote ends with a box.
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
// is not the file INPUT wrote, with its bytes (another updater's file, or one
// changed or replaced meanwhile, is never loaded), and the user is told.
bool TakeSerialNumberFile(CserialDlg& dlg, WrittenSerialNumberFile& written, std::vector<uint8_t>& data) {
  std::string error;
  auto bytes = TakeBackSerialNumberFile(written, error);
  if (!bytes) {
    logx::Error(kModule, std::string("cannot load ") + kSerialNumberFileName + ": " + error);
    dlg.Window().MessageBox(SerialNumberFileLostText(error), ui::MessageIcon::Warning);
    return false;
  }
  if (!error.empty()) logx::Warn(kModule, std::string(kSerialNumberFileName) + ": " + error);
  data = std::move(*bytes);
  return true;
}

void EndSilently() {
  LinkState.store(0);
  SerialNumberLoadState.store(SerialLoadFailed, std::memory_order_release);
  DownloadState.store(0, std::memory_order_release);
}

}  // namespace

void RunSerialNumberLoad(CserialDlg& dlg, ExchangeLink& link, WrittenSerialNumberFile& written,
                         const std::string& serialNumber) {
  DownloadState.store(2, std::memory_order_release);
  dlg.Workers().NotifyStateChanged();
  AwaitPollQueryAnswer(dlg);

  std::vector<uint8_t> data;
  ExchangeFile file;
  if (!TakeSerialNumberFile(dlg, written, data)) {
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
  // DOWNLOAD is offered once the next identification reports the number
  // (CheckReportedSerialNumber): the poll resumes with the state published here.
  LinkState.store(0);
  SerialNumberLoadState.store(SerialLoadChecking, std::memory_order_release);
  DownloadState.store(0, std::memory_order_release);
  dlg.Workers().NotifyStateChanged();
  logx::Info(kModule, "serial number " + serialNumber + " loaded; the detector's next identification must report it");
}

void SerialNumberLoadWorker(CserialDlg& dlg, WrittenSerialNumberFile file, std::string serialNumber) {
  PortExchangeLink link(dlg);
  RunSerialNumberLoad(dlg, link, file, serialNumber);
}
