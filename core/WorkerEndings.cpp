#include "core/WorkerEndings.h"

#include "core/DeviceState.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"

namespace {
constexpr uint8_t kAllFilesDone = 4;
}  // namespace

void EndUpdateLoaded(WorkerHost& host) {
  host.MessageBox("Updating OK\r\n", ui::MessageIcon::Warning);
  LinkState.store(0);
  TransferFileIndex.store(kAllFilesDone);
  // The final state is published before DOWNLOAD is enabled: a click on it
  // must find the held files (3), not a run still loading (2).
  DownloadState.store(3, std::memory_order_release);
  host.Workers().NotifyStateChanged();
  host.EnableDownload();
}

void EndSerialNumberLoaded(WorkerHost& host, const std::string& boxText) {
  host.MessageBox(boxText, ui::MessageIcon::Information);
  // The poll resumes with the state published here; CheckReportedSerialNumber
  // confirms the load at the next identification.
  LinkState.store(0);
  SerialNumberLoadState.store(SerialLoadChecking, std::memory_order_release);
  DownloadState.store(0, std::memory_order_release);
  host.Workers().NotifyStateChanged();
}
