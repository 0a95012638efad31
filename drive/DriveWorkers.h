// The drive workers: the update transfer and the serial-number load of a
// detector connected as a removable drive.
#pragma once

#include <string>

#include "format/SerialNumberFile.h"  // WrittenSerialNumberFile

class WorkerHost;

void DriveTransferWorker(WorkerHost& host);
// The file INPUT wrote is loaded only while it is still that file with its bytes.
void DriveSerialNumberLoadWorker(WorkerHost& host, WrittenSerialNumberFile file, std::string serialNumber);
