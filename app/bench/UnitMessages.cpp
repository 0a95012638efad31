#include "app/bench/UnitMessages.h"

namespace {

std::string Flat(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

std::string EncodeUnitMessage(const std::string& kind,
                              const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string line = kind;
  for (const auto& [key, value] : fields) line += "\t" + key + "=" + Flat(value);
  return line;
}

UnitMessage ParseUnitMessage(const std::string& line) {
  UnitMessage m;
  size_t start = 0;
  bool first = true;
  while (start <= line.size()) {
    size_t end = line.find('\t', start);
    if (end == std::string::npos) end = line.size();
    const std::string part = line.substr(start, end - start);
    if (first) {
      m.kind = part;
      first = false;
    } else if (auto eq = part.find('='); eq != std::string::npos) {
      m.fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    start = end + 1;
  }
  if (!m.kind.empty() && m.kind.back() == '\r') m.kind.pop_back();
  return m;
}
