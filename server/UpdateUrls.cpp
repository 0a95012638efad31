// URL building for the update and configuration endpoints.
#include "server/UpdateUrls.h"

#include <cctype>

#include "app/BuildSettings.h"
#include "app/UpdaterConfig.h"
#include "server/ModelTable.h"

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. The loop variable
// is unsigned because isalnum must not get a negative value and kHex needs an index of 0 to 15:
// '/' is 0x2F, giving kHex[2] and kHex[15], "%2F".
std::string PercentEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A configured URL replaces the built-in host together with its scheme, and is used exactly as
// written.
std::string UpdateServerBase(const UpdaterConfig& config) {
  if (!config.updateServerUrl.empty()) return config.updateServerUrl;
  return std::string("http://") + settings::UpdateServerHost;
}

std::string ConfigServerBase(const UpdaterConfig& config) {
  if (!config.configServerUrl.empty()) return config.configServerUrl;
  return std::string("https://") + settings::ConfigServerHost;
}

namespace {
// Checks the finished URL, after encoding has lengthened it; a URL of exactly kMaxUrlLength
// characters still passes.
std::optional<std::string> WithinLimit(std::string url) {
  if (url.size() > kMaxUrlLength) return std::nullopt;
  return url;
}
}  // namespace

std::optional<std::string> BuildUpdateUrl(const std::string& base, const std::string& accessCode,
                                          const ModelRow& row, const std::string& serial, UpdateFileKind kind) {
  // The model prefix and the serial are joined before encoding, so the server gets them as one sn
  // value.
  std::string url = base + "/api/get.php?ucode=" + PercentEncode(accessCode) + "&sn=" +
                    PercentEncode(std::string(row.modelPrefix) + serial);
  switch (kind) {
    case Voice: url += "&download_update=" + PercentEncode(row.voiceExt); break;
    case Database: url += "&download=1"; break;
    case RadarFirmware: url += "&download_update=rd"; break;
    case Firmware: url += "&download_update=" + PercentEncode(row.firmwareExt); break;
  }
  return WithinLimit(std::move(url));
}

std::optional<std::string> BuildConfigUrl(const std::string& base, const std::string& key) {
  return WithinLimit(base + "/.admin/api_config.php?key=" + PercentEncode(key));
}

std::string RedactUrl(const std::string& url) {
  size_t query = url.find('?');
  if (query == std::string::npos) return url;
  std::string out = url.substr(0, query + 1);
  size_t pos = query + 1;
  // A later '?' also starts a pair: a server base given with a query of its
  // own puts its '?' first, and the endpoint's own "?ucode=" must still be hidden.
  while (pos <= url.size()) {
    size_t end = url.find_first_of("&?", pos);
    if (end == std::string::npos) end = url.size();
    std::string pair = url.substr(pos, end - pos);
    size_t eq = pair.find('=');
    // Without '=', eq is npos and the name is the whole pair, which is then copied as it stands.
    std::string name = pair.substr(0, eq);
    if (eq != std::string::npos && (name == "ucode" || name == "key")) pair = name + "=***";
    out += pair;
    if (end == url.size()) break;
    out += url[end];
    pos = end + 1;
  }
  return out;
}

bool IsLoopbackBase(const std::string& base) {
  size_t start = base.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::string host;
  // An IPv6 host has colons of its own, so it is cut at the closing bracket, not at the first
  // colon: "[::1]:80" gives "::1".
  if (start < base.size() && base[start] == '[') {
    size_t close = base.find(']', start);
    host = base.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  } else {
    size_t end = base.find_first_of(":/?#", start);
    host = base.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host == "::1") return true;
  // Accepts the whole 127.x.x.x range, not just 127.0.0.1.
  if (host.rfind("127.", 0) != 0) return false;
  for (char c : host)
    if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return false;  // a name, not an address
  return true;
}
