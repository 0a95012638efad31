// TEMPORARY until serial-number provisioning lands.
#include "app/CserialDlg.h"
#include "app/Workers.h"
void DriveSerialNumberLoadWorker(CserialDlg&, std::string) {}
