#include "app/bench/SerialPool.h"

#include <cctype>
#include <cstdio>

#include "format/SerialNumberFile.h"

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The five digits at `at`, when they stand alone (no digit right before or after).
std::optional<int> FiveDigitsAt(const std::string& text, size_t at) {
  if (at + 5 > text.size()) return std::nullopt;
  if (at > 0 && IsDigit(text[at - 1])) return std::nullopt;
  if (at + 5 < text.size() && IsDigit(text[at + 5])) return std::nullopt;
  const std::string digits = text.substr(at, 5);
  if (!IsFiveDigitSerialNumber(digits)) return std::nullopt;
  return std::stoi(digits);
}

}  // namespace

std::optional<SerialPool> SerialPool::Parse(const std::string& range, std::string& why) {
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
  return SerialPool(std::stoi(first), std::stoi(last));
}

void SerialPool::NoteGivenIn(const std::string& record) {
  static const std::string kKey = "\"serial\":\"";
  for (size_t at = record.find(kKey); at != std::string::npos; at = record.find(kKey, at + 1))
    if (auto n = FiveDigitsAt(record, at + kKey.size())) m_given.insert(*n);
  // Journal lines: the number alone on its line.
  size_t start = 0;
  while (start < record.size()) {
    size_t end = record.find('\n', start);
    if (end == std::string::npos) end = record.size();
    std::string line = record.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsFiveDigitSerialNumber(line)) m_given.insert(std::stoi(line));
    start = end + 1;
  }
}

void SerialPool::NoteGiven(const std::string& serial) {
  if (IsFiveDigitSerialNumber(serial)) m_given.insert(std::stoi(serial));
}

bool SerialPool::IsFree(const std::string& serial) const {
  if (!IsFiveDigitSerialNumber(serial)) return false;
  const int n = std::stoi(serial);
  return n >= m_first && n <= m_last && !m_given.count(n);
}

std::optional<std::string> SerialPool::Take() {
  for (int n = m_first; n <= m_last; ++n) {
    if (m_given.count(n)) continue;
    m_given.insert(n);
    char text[8];
    std::snprintf(text, sizeof text, "%05d", n);
    return std::string(text);
  }
  return std::nullopt;
}

int SerialPool::Left() const {
  int left = 0;
  for (int n = m_first; n <= m_last; ++n) left += m_given.count(n) ? 0 : 1;
  return left;
}

std::string SerialPool::RangeText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%05d-%05d", m_first, m_last);
  return text;
}
