// What a worker thread may do with the dialog that started it, and nothing
// more: show its own message box, offer DOWNLOAD again, read the run's
// configuration, and wait or pause on the dialog's worker threads. Everything
// else a worker tells the dialog goes through the shared state (DeviceState).
// The dialog implements it by forwarding on the calling thread.
#pragma once

#include <string>

#include "core/MessageIcon.h"

struct UpdaterConfig;
class WorkerThreads;

class WorkerHost {
 public:
  // A message box captioned "Updater" with one OK button; returns once it is closed.
  virtual void MessageBox(const std::string& text, ui::MessageIcon icon) = 0;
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
