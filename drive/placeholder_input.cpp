// TEMPORARY until serial-number provisioning lands.
#include "app/CserialDlg.h"
#include "app/Workers.h"
void CserialDlg::OnInput() {}
bool CserialDlg::CreateSerialNumberFile() { return false; }
void DriveSerialNumberLoadWorker(CserialDlg&, std::string) {}
