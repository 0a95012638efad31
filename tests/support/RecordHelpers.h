// What the record tests ask of a bench's record, the same way in each: open
// it (the test fails when it cannot be), and read a number's entry or state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "record/BenchRecord.h"

namespace testsupport {

inline std::unique_ptr<record::BenchRecord> OpenRecord(const std::string& target) {
  std::string error;
  auto r = record::BenchRecord::Open(target, error);
  EXPECT_TRUE(r) << error;
  return r;
}

inline std::optional<record::SerialEntry> SerialEntryOf(record::BenchRecord& r, const std::string& serial) {
  std::optional<record::SerialEntry> entry;
  EXPECT_FALSE(r.Serial(serial, entry));
  return entry;
}

// "none" when the record holds no entry for it.
inline std::string SerialStateOf(record::BenchRecord& r, const std::string& serial) {
  const auto entry = SerialEntryOf(r, serial);
  return entry ? entry->state : "none";
}

}  // namespace testsupport
