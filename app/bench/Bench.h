// The service bench (--bench): watches for detectors and updates every one that
// appears, several at once. Each detector is served by a unit of its own, a
// child console run (--bench-unit) in a folder of its own, so that a detector
// that fails, hangs or vanishes, or a unit that crashes, touches no other.
#pragma once

#include <functional>
#include <string>

struct Options;

struct BenchHooks {
  std::function<int()> signalReceived;         // SIGINT, SIGTERM or SIGHUP once one came, else 0
  std::function<std::string(int)> signalWord;  // what it did: "interrupted" ...
  std::function<int()> columns;                // the terminal's width
  std::function<int()> rows;                   // its height
  bool terminal = false;                       // stdout is a terminal: the live view redraws in place
};

// Bench exit statuses: every detector finished ok (0), one or more did not (1),
// a finished detector's record is not in the record (3: it waits in the
// outbox), the update server could not be reached at the start (4: no
// detector was touched).
enum BenchStatus { BenchAllOk = 0, BenchSomeFailed = 1, BenchRecordsWaiting = 3, BenchServerUnreachable = 4 };

int RunBench(const Options& options, const char* program, const BenchHooks& hooks);
