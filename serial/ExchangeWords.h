// The loading exchange's failures in words, for the run's final line: what the
// detector answered, and how often, to the attempts at one block ("the detector
// answered 'N' 11 times").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A reply byte as a person reads it: 'N' when printable, else 0x4E style.
std::string ReplyWords(uint8_t reply);
// "once", "twice", "5 times".
std::string TimesWords(int count);

// What went wrong at each attempt of one block, counted by kind in the order
// first seen.
class BlockTally {
 public:
  // `what` follows "the detector": "answered 'N'", "did not answer the checksum".
  void Add(const std::string& what);
  void Clear() { m_counts.clear(); }
  // "answered 'N' 6 times and did not answer the block 5 times".
  std::string Words() const;

 private:
  std::vector<std::pair<std::string, int>> m_counts;
};
