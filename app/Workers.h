// The worker threads of an update and of a serial-number load. Each is given the
// dialog; the dialog starts them through its WorkerThreads and joins them before
// it goes away. A serial-number load also takes the number it loads, copied when
// INPUT ran, so the worker never reads a dialog member that the dialog may change.
#pragma once

#include <string>

class CserialDlg;
struct WrittenSerialNumberFile;

void DownloadWorker(CserialDlg& dlg);                 // server/
void SerialTransferWorker(CserialDlg& dlg);           // serial/
void DriveTransferWorker(CserialDlg& dlg);            // drive/
// The file INPUT wrote is loaded only while it is still that file with its bytes.
void SerialNumberLoadWorker(CserialDlg& dlg, WrittenSerialNumberFile file, std::string serialNumber);       // serial/
void DriveSerialNumberLoadWorker(CserialDlg& dlg, WrittenSerialNumberFile file, std::string serialNumber);  // drive/
