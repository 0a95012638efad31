// The bench's --serials FIRST-LAST: the range its pool of numbers is drawn from.
#pragma once

#include <optional>
#include <string>

#include "record/BenchRecord.h"

// Five digits each and FIRST <= LAST; nothing and why otherwise.
std::optional<record::SerialRange> ParseSerialRange(const std::string& text, std::string& why);
