// What a run is doing, as data: read from the device state by one function,
// and taken by every reader that decides something (the console's bar and
// exit status, the bench's unit and rows, the record). Nothing reads the
// status log's text back for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class RunPhase : uint8_t {
  Waiting,         // no detector yet
  Identifying,     // a detector answers, its serial number not known yet
  AskingSerial,    // it has none: the run asks for one
  Identified,      // model and serial number known, nothing downloaded yet
  Downloading,     // the update files come from the server
  Loading,         // a file goes into the detector (the serial number's file too)
  CheckingSerial,  // the number given is loaded: waiting for the detector to report it
  Finished,        // every file is in, or the run has its outcome
};
constexpr int RunPhaseCount = 8;

// "waiting", "identifying", "asking for a serial number", "identified",
// "downloading", "loading", "checking the serial number", "finished".
const char* RunPhaseWords(RunPhase phase);
// The phase's token on the bench's unit line ("asking-serial" ...), and back.
const char* RunPhaseToken(RunPhase phase);
std::optional<RunPhase> RunPhaseOfToken(const std::string& token);

struct LoadedFileFacts {
  std::string kind;  // "voice", "database", "radar firmware", "firmware", "serial number"
  uint64_t size = 0;
  std::string sha256;
};

// How the run ended: a status of the console's table and its reason in words.
struct RunOutcome {
  int status = 0;
  std::string reason;
};

struct RunSnapshot {
  RunPhase phase = RunPhase::Waiting;
  uint8_t link = 0;  // LinkNone, LinkSerial, LinkDrive
  std::string model;
  std::string serialNow;   // the number the detector reports now (digits only), empty for none
  std::string fileKind;    // the file in progress ("voice", "serial number"), empty between files
  int fileIndex = 0;       // its place among the detector's files, from 1; 0 for none
  int fileCount = 0;       // the detector's update files
  uint64_t bytesDone = 0;  // of the file in progress
  uint64_t bytesTotal = 0;
  // Bytes still to go into the detector (this file's rest and the files after
  // it); known once loading has begun.
  std::optional<uint64_t> bytesLeftToLoad;
  double rate = 0;         // bytes per second over the last seconds; 0 while unknown
  double rateSeconds = 0;  // how long the rate has been measured over
  // Seconds the detector has given no sign of life while one is due (an
  // answer to its identification, a block taken, a write to its drive).
  int quietSeconds = 0;
  // What the run ever saw of the device: the port opened and asked, the
  // detector answered (its drive was recognised).
  bool asked = false, answered = false;
  // Something went to the detector: a failure from here leaves it partly loaded.
  bool loadingBegan = false;
  std::vector<LoadedFileFacts> loaded;  // filled at the run's end
  std::optional<RunOutcome> outcome;
  std::string serialCame;      // the number the detector came with
  std::string serialGiven;     // the number given to it this run
  std::string serialReported;  // the number it reported after that number's load

  // Quiet for long enough to be said not to answer: its rate is no rate.
  bool NotAnswering() const { return quietSeconds >= kNotAnsweringAfterSeconds; }
  static constexpr int kNotAnsweringAfterSeconds = 5;

  // Of the file in progress, -1 for none.
  int Percent() const;
  // Until every file is in, from the rate; -1 while that is no meaningful estimate.
  int SecondsLeft() const;
};

// The device state read now, without what the run remembers (serial numbers
// seen earlier, the rate, the files loaded): phase, link, model, the file in
// progress and the bytes still to load. Pure over the state; the update
// buffers are not read.
RunSnapshot ReadRunState();
