// The command line of both front ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/UpdaterConfig.h"

struct Options {
  UpdaterConfig config;
  std::string serial;    // --serial NNNNN (console): the answer to the serial-number prompt
  std::string logFile;   // --log FILE: the support log
  int waitSeconds = 60;  // --wait SECONDS (console): how long to wait for a detector; 0 = for ever
  bool quiet = false;    // --quiet (console)
  bool verbose = false;  // --verbose: debug messages on stderr
  bool help = false;
  bool version = false;
  bool list = false;
  // --bench (console): serve every detector that appears, each in a unit of its own.
  bool bench = false;
  std::vector<std::string> ports;                           // every --port, in order
  std::vector<std::pair<std::string, std::string>> drives;  // every --drive ROOT=VOLUME
  std::string serials;                                      // --serials FIRST-LAST: the bench's pool of numbers to give
  // --serials ask: the bench asks on its terminal for the number on each
  // detector's label (serials stays empty: there is no pool).
  bool askSerials = false;
  bool bell = false;       // --bell: ring the terminal's bell when a unit fails and when the bench ends
  std::string reportFile;  // --report FILE: a JSON line per detector served
  std::string record;      // --record DB: an SQLite file or a PostgreSQL connection; empty = the default file
  std::string station;     // --station NAME: this bench in the record; empty = the computer's name
  // The record's commands (console): what it holds, as text, JSON lines or CSV;
  // and an earlier report taken into it.
  bool history = false;  // --history [SERIAL]
  std::string historySerial;
  std::string exportFormat;  // --export jsonl|csv
  std::string since;         // --since DATE: units ended at or after it
  std::string importReport;  // --import-report FILE
  int count = 0;             // --count N: the bench ends after N detectors; 0 = until Ctrl-C
  // --bench-unit (internal): this run serves one detector for a bench, talking
  // to it on stdin and stdout.
  bool benchUnit = false;
  // --bench-server-check (internal): asks the update server once, as the bench
  // does at its start, and prints the problem (nothing when it answers). A
  // process of its own, so that the bench never carries the TLS library's memory.
  bool benchServerCheck = false;
};

// Exit statuses of the console front end.
enum ExitStatus {
  ExitUpdated = 0,
  ExitBadInput = 2,        // unknown option, bad value, or an input the detector needs
  ExitNoDetector = 3,      // no detector was found in time
  ExitDownloadFailed = 4,  // the download did not deliver the files: nothing was sent to the detector
  ExitTransferFailed = 5,  // the files could not be loaded into the detector
  ExitPortRefused = 6,     // the wait ended with the detector's port refused to this user
  ExitPortInUse = 7,       // the wait ended with the detector's port held by another program
  ExitInterrupted = 130,   // Ctrl-C (SIGTERM: 143)
};

// Parses argv; on a bad command line returns nothing and sets error to one line.
// `console` allows the options of the console front end only.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool console, std::string& error);
std::string UsageText(const std::string& program, bool console);
