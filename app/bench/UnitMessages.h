// The lines a bench unit (a console run that serves one detector for the bench)
// writes to the bench on its stdout, and the bench's answers on its stdin:
//   detector  model= serial= link=      the detector is identified
//   progress  subject= percent=          a status-log line in progress
//   serial?                              asks for a number to give (answer: "serial NNNNN" or "serial none")
//   loaded    kind= size= sha256=        a file that went whole into the detector
//   end       status= reason=            the run's end, as a single run's exit status
// A line is a word and tab-separated key=value fields; values carry no tab or
// line break (they are replaced by blanks).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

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
