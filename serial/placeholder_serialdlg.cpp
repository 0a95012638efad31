// TEMPORARY until the serial link lands: the dialog's serial part does nothing.
#include "app/CserialDlg.h"
void CserialDlg::ScanSerialPorts() {}
long CserialDlg::OnCommData(uint32_t, CMycomm*) { return 0; }
long CserialDlg::OnCommClosed(uint32_t, CMycomm*) { return 0; }
void CserialDlg::ReleasePortOnShutdown() {}
