#include "format/PastedSerialNumber.h"

#include <algorithm>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> SerialNumberFromPaste(const std::string& pasted) {
  constexpr size_t kDigits = 5;
  if (std::count_if(pasted.begin(), pasted.end(), IsDigit) != static_cast<long>(kDigits)) return std::nullopt;
  const size_t first = static_cast<size_t>(std::find_if(pasted.begin(), pasted.end(), IsDigit) - pasted.begin());
  const std::string digits = pasted.substr(first, kDigits);
  // "54 321" or "5-4321" hold five digits, but not one number.
  if (!std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
  return digits;
}
