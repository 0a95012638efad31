// Runs one download run of the real dialog on the console back end against a
// server base, recording the message boxes it shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct DownloadRun {
  std::vector<std::string> boxes;  // texts of the message boxes, in order
  bool ended = false;              // the worker returned within the deadline
  int state = -1;                  // DownloadState once it returned
};

// Sets DetectorModel and DownloadSerial, starts DownloadWorker on a dialog whose
// update server is `base`, and runs the window until the worker returns.
// onIdle runs on the window's thread between events while the run goes on.
DownloadRun RunDownload(const std::string& base, const std::string& model, const std::string& serial,
                        const std::function<void()>& onIdle = {});

}  // namespace testsupport
