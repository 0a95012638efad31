// TEMPORARY until the serial loading exchange lands.
#include "app/DeviceState.h"
#include "app/Workers.h"
void SerialTransferWorker(CserialDlg&) { DownloadState.store(0, std::memory_order_release); }
void SerialNumberLoadWorker(CserialDlg&, std::string) {}
