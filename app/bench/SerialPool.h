// The bench's pool of serial numbers: a range of five-digit numbers given out in
// order to detectors that have none. A number is never given twice: every number
// that the record of earlier runs holds (the report, and the journal of numbers
// handed out) counts as given.
#pragma once

#include <optional>
#include <set>
#include <string>

class SerialPool {
 public:
  // "FIRST-LAST" with five digits each and FIRST <= LAST; nothing and why otherwise.
  static std::optional<SerialPool> Parse(const std::string& range, std::string& why);

  // Every five-digit number that `record` holds after a "serial" key (the
  // report's lines) or alone on a line (the journal) counts as given.
  void NoteGivenIn(const std::string& record);
  void NoteGiven(const std::string& serial);
  // A number of the range not counted as given yet: one that a detector
  // already carries must then be counted, or it would be given to another.
  bool IsFree(const std::string& serial) const;
  // The next number of the range never given, now counted as given; nothing
  // when the pool is used up.
  std::optional<std::string> Take();
  int Left() const;
  std::string RangeText() const;

 private:
  SerialPool(int first, int last) : m_first(first), m_last(last) {}
  int m_first, m_last;
  std::set<int> m_given;
};
