// One update file request on the download worker's thread: the reply's body
// streamed into the kind's buffer, the counters of the download kept current,
// and why the server could not be reached, for the download to end on.
#pragma once

#include <optional>
#include <string>

#include "core/DeviceState.h"
#include "core/RunFailure.h"

class WorkerHost;

enum class FileRequestOutcome {
  NoInternetHandle,  // no internet session could be opened
  NoServer,          // the server could not be reached
  NotAvailable,      // a status other than 200: nothing was read
  Received,          // the body was read into the buffer
};

struct FileRequestResult {
  FileRequestOutcome outcome = FileRequestOutcome::NoServer;
  uint32_t announced = 0;             // the Content-Length as converted
  int32_t status = 0;                 // the reply's status, when the server answered
  uint64_t received = 0;              // body bytes that came
  bool whole = false;                 // Received, every announced byte came, nothing beyond the buffer
  std::optional<RunFailure> failure;  // NoInternetHandle and NoServer: which file, and what the network did
};

FileRequestResult RequestUpdateFile(WorkerHost& host, const std::string& url, UpdateFileKind kind);
