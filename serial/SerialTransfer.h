// The serial workers' runs over a given link: the worker procedures use the
// dialog's port, tests hand in a link of their own.
#pragma once

#include "drive/SerialNumberFile.h"  // kSerialNumberFileName, WrittenSerialNumberFile

#include <string>

class CserialDlg;
class ExchangeLink;

// Returns once the poll's identification query of before the load began has
// its answer, or after as long as a start command's answer may take: that
// answer, arriving late, would be taken for the answer to the first command.
void AwaitPollQueryAnswer(CserialDlg& dlg);
// The update transfer: loads the held update files in order, then reports.
void RunSerialTransfer(CserialDlg& dlg, ExchangeLink& link);
// The serial-number load: sends "SN_update.sn" of the current directory, which
// is gone afterwards when it is still the file `written` (never when another
// file took its place, which is not loaded either).
void RunSerialNumberLoad(CserialDlg& dlg, ExchangeLink& link, WrittenSerialNumberFile& written,
                         const std::string& serialNumber);
