// The serial workers: the update transfer and the serial-number load over the
// port of the current connection. Their runs over a given link are apart, so
// that tests hand in a link of their own.
#pragma once

#include <string>

#include "format/SerialNumberFile.h"  // kSerialNumberFileName, WrittenSerialNumberFile

class ExchangeLink;
class PortSource;
class WorkerHost;

void SerialTransferWorker(WorkerHost& host, PortSource& ports);
// The file INPUT wrote is loaded only while it is still that file with its bytes.
void SerialNumberLoadWorker(WorkerHost& host, PortSource& ports, WrittenSerialNumberFile file,
                            std::string serialNumber);

// Returns once the poll's identification query of before the load began has
// its answer, or after as long as a start command's answer may take: that
// answer, arriving late, would be taken for the answer to the first command.
void AwaitPollQueryAnswer(WorkerHost& host);
// The update transfer: loads the held update files in order, then reports.
void RunSerialTransfer(WorkerHost& host, ExchangeLink& link);
// The serial-number load: sends "SN_update.sn" of the current directory, which
// is gone afterwards when it is still the file `written` (never when another
// file took its place, which is not loaded either).
void RunSerialNumberLoad(WorkerHost& host, ExchangeLink& link, WrittenSerialNumberFile& written,
                         const std::string& serialNumber);
