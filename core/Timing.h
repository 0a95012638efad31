// Every period, pause and limit of the dialog logic, in one table, so that tests
// of time-outs and retries can run faster. The shipped program uses Timing{};
// a run takes its table from its configuration (UpdaterConfig::timing).
#pragma once

#include <chrono>

struct Timing {
  using ms = std::chrono::milliseconds;
  ms pollPeriod{1000};        // PollTimer
  ms displayPeriod{100};      // ProgressTimer, LogTimer
  ms blinkPeriod{500};        // BlinkTimer
  ms serialLoadedDelay{100};  // SerialLoadedTimer
  // Serial loading exchange.
  ms beforeStart{100};         // before the start command
  ms afterGoAhead{1000};       // after "Y\r\n"
  ms afterFile{200};           // after a file is complete
  ms betweenFiles{1000};       // after each file, and before "Updating OK"
  ms shortPause{1};            // 1 ms after the go-ahead and after each block in modes 1 and 0
  int sizeReplyLimitTicks{5};  // bound on the size reply, in PollTimer ticks
  // Serial-number load over the serial link.
  ms serialNumberSettle{600};  // 500 ms + 100 ms before the box
  // Drive path.
  ms afterLoadCommand{1000};
  ms afterVolumeClose{1000};
  ms afterSerialNumberLoad{100};
  // Serial port.
  ms portSettle{500};    // Close
  ms portIoBound{1000};  // a read or write completion
  // Update file requests. Not scaled by ScaledDown: the tests that need them short set them.
  ms fileRequestStall{30000};   // a request ends after this long under 1 byte/s (whole seconds)
  ms fileRequestBound{600000};  // a request ends after this long however the server sends: the
                                // largest file (6 MiB of voice) at about 10 KiB/s, a slow but working line

  // A table with every period divided by `factor` (at least 1 ms each).
  Timing ScaledDown(int factor) const;
};
