#include "app/bench/UnitMessages.h"

#include <charconv>

namespace {

// A value as it travels: no tab or line break left in it, each backslash
// doubled, so that Unescaped gives back every byte.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// A backslash before anything else (or at the end) stands for itself.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: out += '\\', out += text[i];
    }
  }
  return out;
}

template <typename Number>
bool ReadNumber(const std::string& text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string EncodeUnitMessage(const std::string& kind, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string line = kind;
  for (const auto& [key, value] : fields) line += "\t" + key + "=" + Escaped(value);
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
      m.fields[part.substr(0, eq)] = Unescaped(part.substr(eq + 1));
    }
    start = end + 1;
  }
  if (!m.kind.empty() && m.kind.back() == '\r') m.kind.pop_back();
  return m;
}

std::string EncodeGreeting(const std::string& side, const std::string& version) {
  std::vector<std::pair<std::string, std::string>> fields = {{"protocol", std::to_string(kUnitProtocol)}};
  if (!version.empty()) fields.emplace_back("version", version);
  return EncodeUnitMessage(side, fields);
}

std::string GreetingProblem(const UnitMessage& message, const std::string& side) {
  int protocol = 0;
  const std::string other = side == "bench" ? "the bench" : "the updater serving it";
  if (message.kind != side || !ReadNumber(message.Field("protocol"), protocol))
    return other + " does not speak the bench's unit protocol (version " + std::to_string(kUnitProtocol) +
           "): use the same updater for the bench and its units";
  if (protocol == kUnitProtocol) return "";
  std::string version = message.Field("version");
  return other + " speaks unit protocol " + std::to_string(protocol) +
         (version.empty() ? "" : " (updater " + version + ")") + ", this updater " + std::to_string(kUnitProtocol) +
         ": use the same updater for the bench and its units";
}

std::string EncodeSnapshot(const RunSnapshot& s) {
  return EncodeUnitMessage("state", {{"phase", RunPhaseToken(s.phase)},
                                     {"link", std::to_string(s.link)},
                                     {"model", s.model},
                                     {"serial", s.serialNow},
                                     {"came", s.serialCame},
                                     {"given", s.serialGiven},
                                     {"reported", s.serialReported},
                                     {"file", s.fileKind},
                                     {"index", std::to_string(s.fileIndex)},
                                     {"count", std::to_string(s.fileCount)},
                                     {"done", std::to_string(s.bytesDone)},
                                     {"total", std::to_string(s.bytesTotal)},
                                     {"left", s.bytesLeftToLoad ? std::to_string(*s.bytesLeftToLoad) : ""},
                                     {"rate", std::to_string(static_cast<uint64_t>(s.rate))},
                                     {"rate-seconds", std::to_string(static_cast<int>(s.rateSeconds))},
                                     {"quiet", std::to_string(s.quietSeconds)},
                                     {"asked", s.asked ? "1" : "0"},
                                     {"answered", s.answered ? "1" : "0"},
                                     {"began", s.loadingBegan ? "1" : "0"}});
}

std::optional<RunSnapshot> DecodeSnapshot(const UnitMessage& m) {
  if (m.kind != "state") return std::nullopt;
  RunSnapshot s;
  const auto phase = RunPhaseOfToken(m.Field("phase"));
  if (!phase) return std::nullopt;
  s.phase = *phase;
  int link = 0;
  uint64_t rate = 0;
  int rateSeconds = 0;
  if (!ReadNumber(m.Field("link"), link) || !ReadNumber(m.Field("index"), s.fileIndex) ||
      !ReadNumber(m.Field("count"), s.fileCount) || !ReadNumber(m.Field("done"), s.bytesDone) ||
      !ReadNumber(m.Field("total"), s.bytesTotal) || !ReadNumber(m.Field("rate"), rate) ||
      !ReadNumber(m.Field("rate-seconds"), rateSeconds) || !ReadNumber(m.Field("quiet"), s.quietSeconds) || link < 0 ||
      link > 2)
    return std::nullopt;
  // Figures that no run has.
  if (s.fileIndex < 0 || s.fileCount < 0 || s.fileIndex > s.fileCount || s.bytesDone > s.bytesTotal ||
      s.quietSeconds < 0 || rateSeconds < 0)
    return std::nullopt;
  s.link = static_cast<uint8_t>(link);
  s.rate = static_cast<double>(rate);
  s.rateSeconds = rateSeconds;
  if (uint64_t left = 0; ReadNumber(m.Field("left"), left)) s.bytesLeftToLoad = left;
  s.model = m.Field("model");
  s.serialNow = m.Field("serial");
  s.serialCame = m.Field("came");
  s.serialGiven = m.Field("given");
  s.serialReported = m.Field("reported");
  s.fileKind = m.Field("file");
  s.asked = m.Field("asked") == "1";
  s.answered = m.Field("answered") == "1";
  s.loadingBegan = m.Field("began") == "1";
  return s;
}

std::optional<int> DecodeEndStatus(const UnitMessage& m) {
  int status = 0;
  if (m.kind != "end" || !ReadNumber(m.Field("status"), status) || status < 0 || status > 255) return std::nullopt;
  return status;
}

std::optional<LoadedFileFacts> DecodeLoaded(const UnitMessage& m) {
  LoadedFileFacts file{m.Field("kind"), 0, m.Field("sha256")};
  if (m.kind != "loaded" || file.kind.empty() || !ReadNumber(m.Field("size"), file.size) || file.sha256.size() != 64 ||
      file.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
    return std::nullopt;
  return file;
}
