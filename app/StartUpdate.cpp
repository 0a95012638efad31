// DOWNLOAD: starts the display timers and the workers of an update.
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "core/DeviceState.h"
#include "core/Timing.h"
#include "drive/DriveWorkers.h"
#include "platform/Log.h"
#include "serial/SerialWorkers.h"
#include "server/DownloadWorker.h"

void CserialDlg::OnDownload() {
  BeginUpdateStatus();
  DownloadSerial = m_strSerialNumber;
  m_window.EnableControl(IDC_DOWNLOAD, false);
  const int period = static_cast<int>(m_config.timing.displayPeriod.count());
  m_window.StartTimer(ProgressTimer, period);
  m_window.StartTimer(LogTimer, period);

  // DownloadState reads 1 before either worker runs, so the transfer worker's
  // first look never sees the idle 0 of before the click.
  if (DownloadState.load(std::memory_order_acquire) != 3) {
    DownloadState.store(1, std::memory_order_release);
    platform::log::Info("update", "download started");
    m_workers.Start([this] { DownloadWorker(*this); });
  } else {
    // The held files go now: from the click on, the poll sends no more
    // identification queries that could cross the first start command.
    const uint8_t link = LinkKind.load();
    if (link == LinkSerial || link == LinkDrive) DownloadState.store(2, std::memory_order_release);
    platform::log::Info("update", "loading the update files held from the last update");
  }
  switch (LinkKind.load()) {
    case LinkSerial: m_workers.Start([this] { SerialTransferWorker(*this, *this); }); break;
    case LinkDrive: m_workers.Start([this] { DriveTransferWorker(*this); }); break;
    default: break;
  }
}
