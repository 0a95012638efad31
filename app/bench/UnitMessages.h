// The lines between the bench and a bench unit (a console run that serves one
// detector for the bench): the unit writes on its stdout, the bench answers
// on the unit's stdin.
//   bench     protocol=                    the bench's first line: the protocol it speaks
//   unit      protocol= version=           the unit's first line
//   state     phase= link= model= ...      the run's snapshot, at each change (EncodeSnapshot)
//   serial?                                asks for a number to give (answer: "serial NNNNN" or "serial none")
//   box       text=                        a message box the run showed
//   loaded    kind= size= sha256=          a file that went whole into the detector
//   end       status= reason=              the run's end, as a single run's exit status
// A line is a word and tab-separated key=value fields. A value comes back as
// it was sent, whatever bytes it holds (a detector's model or drive label
// goes into the record as the detector gave it): a backslash, tab, line feed
// and carriage return travel as \\, \t, \n and \r. A bench and a unit that
// speak different protocols refuse each other in words.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/run/RunSnapshot.h"

// 3: values escaped (2 replaced a tab or line break by a blank, and read a
// backslash as itself).
constexpr int kUnitProtocol = 3;

struct UnitMessage {
  std::string kind;
  std::map<std::string, std::string> fields;
  std::string Field(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
};

std::string EncodeUnitMessage(const std::string& kind,
                              const std::vector<std::pair<std::string, std::string>>& fields = {});
// A line that is no message gives a message of no kind.
UnitMessage ParseUnitMessage(const std::string& line);

// A greeting ("bench" or "unit") of this protocol, and the check of the other
// side's: empty when it speaks this protocol, else why not, in words.
std::string EncodeGreeting(const std::string& side, const std::string& version = "");
std::string GreetingProblem(const UnitMessage& message, const std::string& side);

// The snapshot's live fields (not the files loaded nor the outcome, which
// have lines of their own) as a "state" line, and back; nothing for a line
// whose fields do not read as a snapshot.
std::string EncodeSnapshot(const RunSnapshot& snapshot);
std::optional<RunSnapshot> DecodeSnapshot(const UnitMessage& message);
// An "end" line's status (0 to 255, as a run's exit status), and a "loaded"
// line's file (a kind, a size, 64 hex digits); nothing for a line that does
// not read as one.
std::optional<int> DecodeEndStatus(const UnitMessage& message);
std::optional<LoadedFileFacts> DecodeLoaded(const UnitMessage& message);
