// TEMPORARY until the update server client lands.
#include "app/CserialDlg.h"
#include "app/DeviceState.h"
#include "app/Workers.h"
void CserialDlg::FetchDatabaseReleaseDate() {}
void DownloadWorker(CserialDlg&) { DownloadState.store(0, std::memory_order_release); }
