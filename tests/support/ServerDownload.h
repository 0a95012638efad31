// Runs the real dialog on the console back end against the simulated servers:
// one download run, or the release-date fetch of start-up, recording the
// message boxes shown.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Timing.h"

namespace testsupport {

struct DownloadRun {
  std::vector<std::string> boxes;  // texts of the message boxes, in order
  bool ended = false;              // the worker returned within the deadline
  int state = -1;                  // DownloadState once it returned
};

// Sets DetectorModel and DownloadSerial, starts DownloadWorker on a dialog whose
// update server is `base` (and CA file `caFile`), and runs the window until the
// worker returns. onIdle runs on the window's thread between events meanwhile.
// The run's request bounds are those of `timing`.
DownloadRun RunDownload(const std::string& base, const std::string& model, const std::string& serial,
                        const std::function<void()>& onIdle = {}, const std::string& caFile = {},
                        const Timing& timing = Timing{});

struct ShownDate {
  std::string field;   // the text of the release-date field
  std::string member;  // m_strReleaseDate
  bool visible = false;
  std::vector<std::string> boxes;
};

// FetchDatabaseReleaseDate on a dialog whose configuration server is `base`,
// with the field hidden beforehand.
ShownDate FetchReleaseDate(const std::string& base, const std::string& caFile);

}  // namespace testsupport
