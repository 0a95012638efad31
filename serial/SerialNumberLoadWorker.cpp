// TEMPORARY until the serial-number load over the serial link lands.
#include "app/Workers.h"
void SerialNumberLoadWorker(CserialDlg&, std::string) {}
