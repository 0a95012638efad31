#include "serial/ExchangeWords.h"

std::string ReplyWords(uint8_t reply) {
  if (reply > 0x20 && reply < 0x7F) return std::string("'") + static_cast<char>(reply) + "'";
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[reply >> 4] + digits[reply & 15];
}

std::string TimesWords(int count) {
  if (count == 1) return "once";
  if (count == 2) return "twice";
  return std::to_string(count) + " times";
}

void BlockTally::Add(const std::string& what) {
  for (auto& [kind, count] : m_counts)
    if (kind == what) {
      ++count;
      return;
    }
  m_counts.emplace_back(what, 1);
}

std::string BlockTally::Words() const {
  std::string words;
  for (size_t i = 0; i < m_counts.size(); ++i) {
    if (i > 0) words += i + 1 == m_counts.size() ? " and " : ", ";
    words += m_counts[i].first + " " + TimesWords(m_counts[i].second);
  }
  return words;
}
