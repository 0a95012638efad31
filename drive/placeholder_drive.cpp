// TEMPORARY until the drive path lands.
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Workers.h"
void CserialDlg::ScanDrives() {}
void DriveTransferWorker(CserialDlg&) { DownloadState.store(0, std::memory_order_release); }
