// What a worker thread may do with the dialog that started it, and nothing
// more: show its own message box, say why its run failed, hand on what the
// download found, offer DOWNLOAD again, read the run's configuration, and wait
// or pause on the dialog's worker threads. Everything else a worker tells the
// dialog goes through the shared state (DeviceState). The dialog implements it
// by forwarding on the calling thread.
#pragma once

#include <string>

#include "core/MessageIcon.h"
#include "core/RunFailure.h"

struct UpdaterConfig;
class WorkerThreads;

class WorkerHost {
 public:
  // A message box captioned "Updater" with one OK button; returns once it is closed.
  virtual void MessageBox(const std::string& text, ui::MessageIcon icon) = 0;
  // The run ends on `failure`: once, from the worker that ends it, before the
  // box that ends it (which says it under its text) or in place of one.
  virtual void RunFailed(const RunFailure& failure) = 0;
  // The download's end hands on why files did not come whole, before the
  // transfer may look at them; the transfer reads them back.
  virtual void KeepDownloadProblems(const DownloadProblems& problems) = 0;
  virtual DownloadProblems KeptDownloadProblems() const = 0;
  // Enables DOWNLOAD.
  virtual void EnableDownload() = 0;
  virtual const UpdaterConfig& Config() const = 0;
  // The waits and pauses of the calling worker, cut short at shutdown.
  virtual WorkerThreads& Workers() = 0;
  // Pauses the calling worker (never busy-waits); false when shutdown cut it short.
  virtual bool DelayMicroseconds(double microseconds) = 0;

 protected:
  ~WorkerHost() = default;
};
