// Why a run failed, in words: which file, which step, and what the detector,
// its drive or the server did. The worker that ends a run on a failure knows
// it and records it just before its box (whose text stays as it is); the
// front end reads it once the run is over, for its final line and the support
// log. Process-wide like DeviceState, and safe from any thread.
#pragma once

#include <string>

#include "core/DeviceState.h"

// The run's reason; a later failure of the same run replaces it.
void RecordFailureReason(const std::string& reason);
// Empty when nothing was recorded since the last clear.
std::string RecordedFailureReason();
void ClearFailureReason();

// Why the download did not deliver the file of `kind` whole ("the server
// answered 404"). The download goes on without it; the transfer, which then
// refuses the file, names this as its reason.
void RecordDownloadProblem(UpdateFileKind kind, const std::string& problem);
std::string DownloadProblem(UpdateFileKind kind);
void ClearDownloadProblems();
