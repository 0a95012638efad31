#include "app/bench/SerialRange.h"

#include "format/SerialNumberFile.h"

std::optional<record::SerialRange> ParseSerialRange(const std::string& range, std::string& why) {
  const auto dash = range.find('-');
  const std::string first = dash == std::string::npos ? "" : range.substr(0, dash);
  const std::string last = dash == std::string::npos ? "" : range.substr(dash + 1);
  if (!IsFiveDigitSerialNumber(first) || !IsFiveDigitSerialNumber(last)) {
    why = "--serials needs FIRST-LAST, five digits each, got '" + range + "'";
    return std::nullopt;
  }
  if (std::stoi(first) > std::stoi(last)) {
    why = "--serials " + range + ": the first number is above the last";
    return std::nullopt;
  }
  return record::SerialRange{std::stoi(first), std::stoi(last)};
}
