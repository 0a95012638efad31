// The serial-number load over the serial link: the serial-number file that
// INPUT wrote is read whole and deleted at once, then sent with the loading
// exchange in mode 2. Success is reported, then checked against the detector's
// next identification; a failed exchange ends silently, a file that is not the
// one INPUT wrote ends with a box.
#include <vector>

#include "core/DeviceState.h"
#include "core/RunFailure.h"
#include "core/Timing.h"
#include "core/UpdaterConfig.h"
#include "core/WorkerEndings.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"
#include "format/SerialNumberFile.h"
#include "platform/Log.h"
#include "serial/FileExchange.h"
#include "serial/PortExchangeLink.h"
#include "serial/SerialWorkers.h"

namespace {

constexpr const char* kModule = "serial";

// The whole file, which is deleted before anyone looks at it; nothing when it
// is not the file INPUT wrote, with its bytes (another updater's file, or one
// changed or replaced meanwhile, is never loaded), and the user is told.
bool TakeSerialNumberFile(WorkerHost& host, WrittenSerialNumberFile& written, std::vector<uint8_t>& data) {
  std::string error;
  auto bytes = platform::TakeBackOwnFile(written, error);
  if (!bytes) {
    platform::log::Error(kModule, std::string("cannot load ") + kSerialNumberFileName + ": " + error);
    host.MessageBox(SerialNumberFileLostText(error), ui::MessageIcon::Warning);
    return false;
  }
  if (!error.empty()) platform::log::Warn(kModule, std::string(kSerialNumberFileName) + ": " + error);
  data = std::move(*bytes);
  return true;
}

// The window says nothing; a failure's reason still goes to the host, for the
// front ends that say how the load ended.
void EndSilently(WorkerHost& host, const RunFailure* failure = nullptr) {
  if (failure) host.RunFailed(*failure);
  LinkState.store(0);
  SerialNumberLoadState.store(SerialLoadFailed, std::memory_order_release);
  DownloadState.store(0, std::memory_order_release);
}

}  // namespace

void RunSerialNumberLoad(WorkerHost& host, ExchangeLink& link, WrittenSerialNumberFile& written,
                         const std::string& serialNumber) {
  DownloadState.store(2, std::memory_order_release);
  host.Workers().NotifyStateChanged();
  AwaitPollQueryAnswer(host);

  std::vector<uint8_t> data;
  ExchangeFile file;
  if (!TakeSerialNumberFile(host, written, data)) {
    EndSilently(host);
    host.Workers().NotifyStateChanged();
    return;
  }
  const std::string fileWords = std::string("the serial-number file ") + kSerialNumberFileName;
  if (!PrepareExchangeFile(data.data(), static_cast<uint32_t>(data.size()), false, file)) {
    const RunFailure failure = RunFailure("is not a detector file").Within(fileWords, " ");
    EndSilently(host, &failure);
    host.Workers().NotifyStateChanged();
    return;
  }
  file.name = "serial-number file";
  const ExchangeReport report = RunFileExchange(link, file, ExchangeOptions{false, host.Config().timing});
  data.clear();
  if (report.result == ExchangeResult::Shutdown) return;
  if (report.result == ExchangeResult::Failed) {
    const RunFailure failure = RunFailure(report.reason).Within(fileWords, ", ");
    EndSilently(host, &failure);
    host.Workers().NotifyStateChanged();
    return;
  }
  if (!link.Pause(std::chrono::microseconds(host.Config().timing.serialNumberSettle))) return;
  EndSerialNumberLoaded(host, "Serial number " + serialNumber + " is loaded");
  platform::log::Info(kModule,
                      "serial number " + serialNumber + " loaded; the detector's next identification must report it");
}

void SerialNumberLoadWorker(WorkerHost& host, PortSource& ports, WrittenSerialNumberFile file,
                            std::string serialNumber) {
  PortExchangeLink link(host, ports);
  RunSerialNumberLoad(host, link, file, serialNumber);
}
