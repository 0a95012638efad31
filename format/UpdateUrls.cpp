// URL building for the update and configuration endpoints.
#include "format/UpdateUrls.h"

#include <cctype>
#include <cstring>

#include "format/BuildSettings.h"
#include "format/ModelTable.h"

std::string PercentEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned because a negative char would be invalid for isalnum and would
  // give a wrong index into kHex. A blank, 0x20, becomes "%20", and 0xE9 becomes "%E9".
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

namespace {

bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// A path character of RFC 3986 (pchar) or '/'; '%' only as %XX.
bool PathCharAt(const std::string& path, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(path[i]);
  if (c == '%') {
    // Both digits must lie inside the path: "%4" at its very end is refused before anything past
    // it is read.
    if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
      return false;
    // The index is left on the second hex digit, since the caller's loop adds the last step: an
    // escape at 4 leaves 6, and the loop goes on at 7.
    i += 2;
    return true;
  }
  static const std::string kSubDelimiters = "!$&'()*+,;=";
  return IsUnreserved(c) || c == '/' || c == ':' || c == '@' ||
         kSubDelimiters.find(static_cast<char>(c)) != std::string::npos;
}

bool ValidPort(const std::string& port) {
  // At most five characters, all digits, means that the stol below can neither throw nor overflow.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const long value = std::stol(port);
  return value >= 1 && value <= 65535;
}

// host[:port]: a name or IPv4 address of letters, digits, '-' and '.', or an
// IPv6 address in brackets.
bool ValidAuthority(const std::string& authority) {
  std::string port;
  bool hasPort = false;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    // A closing bracket at 1 means "[]", an address with nothing in it.
    if (close == std::string::npos || close == 1) return false;
    for (size_t i = 1; i < close; ++i) {
      const unsigned char c = static_cast<unsigned char>(authority[i]);
      if (!std::isxdigit(c) && c != ':' && c != '.') return false;
    }
    // After the bracket only a colon and a port may follow. "[::1]:80" gives the port "80";
    // "[::1]:" gives an empty one, which ValidPort refuses.
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      hasPort = true;
      port = authority.substr(close + 2);
    }
  } else {
    // Without a colon, substr takes the whole text as the host. A second colon ends up in the port
    // and fails its digit test.
    const size_t colon = authority.find(':');
    const std::string host = authority.substr(0, colon);
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (unsigned char c : host)
      if (!std::isalnum(c) && c != '-' && c != '.') return false;
    if (colon != std::string::npos) {
      hasPort = true;
      port = authority.substr(colon + 1);
    }
  }
  // hasPort tells "host", which is fine, from "host:", whose port is present but empty.
  return !hasPort || ValidPort(port);
}

}  // namespace

std::optional<std::string> ParseServerBase(const std::string& text, ServerEndpoint endpoint, std::string& error) {
  std::string scheme;
  for (const char* s : {"http://", "https://"})
    if (text.rfind(s, 0) == 0) scheme = s;
  if (scheme.empty()) {
    error = "needs an http:// or https:// URL";
    return std::nullopt;
  }
  // The unsigned type makes bytes from 0x80 up compare above 0x7F instead of as negative values.
  for (unsigned char c : text)
    if (c <= ' ' || c >= 0x7F) {
      error = "must not hold blanks, control or non-ASCII characters";
      return std::nullopt;
    }
  // The request's own query follows the base: a query or fragment of the base
  // would swallow it, and user info would be sent and logged with every request.
  if (text.find('?') != std::string::npos) {
    error = "is a server base: it takes no query ('?')";
    return std::nullopt;
  }
  if (text.find('#') != std::string::npos) {
    error = "is a server base: it takes no fragment ('#')";
    return std::nullopt;
  }
  const std::string rest = text.substr(scheme.size());
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash);
  // Only the authority is searched, because '@' is a legal path character and PathCharAt accepts
  // it.
  if (authority.find('@') != std::string::npos) {
    error = "is a server base: it takes no user name or password ('@')";
    return std::nullopt;
  }
  if (!ValidAuthority(authority)) {
    error = "needs a host name or address and at most a port (1 to 65535) after the scheme";
    return std::nullopt;
  }
  for (size_t i = 0; i < path.size(); ++i)
    if (!PathCharAt(path, i)) {
      error = "has a character in its path that a URL would have to escape";
      return std::nullopt;
    }
  while (!path.empty() && path.back() == '/') path.pop_back();
  // The trailing slashes are gone by now, so appending a request path that begins with '/' does
  // not double the slash.
  std::string base = scheme + authority + path;

  // The longest request built on it must fit: the longest model prefix, five
  // digits and the longest file suffix, or the configuration request.
  const bool fits = endpoint == ServerEndpoint::Update
                        ? BuildUpdateUrl(base, settings::ServerAccessCode, ModelRowFor("OlvantaQT", 9), "00000", Voice)
                              .has_value()
                        : BuildConfigUrl(base, settings::ConfigKey).has_value();
  if (!fits) {
    error = "is too long: its requests would pass " + std::to_string(kMaxUrlLength) + " characters";
    return std::nullopt;
  }
  return base;
}

std::optional<std::string> ParseProxyUrl(const std::string& text, std::string& error) {
  // As the proxy variables take it; a proxy speaking TLS or SOCKS is not one
  // that both HTTP layers can use.
  const std::string scheme = "http://";
  if (text.rfind(scheme, 0) != 0) {
    error = "needs an http:// proxy (http://host:port)";
    return std::nullopt;
  }
  std::string authority = text.substr(scheme.size());
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  if (authority.find('@') != std::string::npos) {
    error = "takes no user name or password ('@')";
    return std::nullopt;
  }
  const size_t close = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  const bool hasPort = colon != std::string::npos && (close == std::string::npos || colon > close);
  if (!hasPort || !ValidAuthority(authority)) {
    error = "needs a host name or address and a port (1 to 65535): http://host:port";
    return std::nullopt;
  }
  return scheme + authority;
}

namespace {
std::optional<std::string> WithinLimit(std::string url) {
  // The limit itself still passes: 299 characters are returned, 300 give nothing.
  if (url.size() > kMaxUrlLength) return std::nullopt;
  return url;
}
}  // namespace

std::optional<std::string> BuildUpdateUrl(const std::string& base, const std::string& accessCode, const ModelRow& row,
                                          const std::string& serial, UpdateFileKind kind) {
  std::string url = base + "/api/get.php?ucode=" + PercentEncode(accessCode) +
                    "&sn=" + PercentEncode(std::string(row.modelPrefix) + serial);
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

namespace {

// Only the text is lowered, so `word` must be given in lower case.
bool StartsWithNoCase(const std::string& text, size_t pos, const char* word) {
  for (size_t i = 0; word[i]; ++i, ++pos)
    if (pos >= text.size() || std::tolower(static_cast<unsigned char>(text[pos])) != word[i]) return false;
  return true;
}

// Where a query value ends: at the next separator of a URL, a blank or the end.
size_t ValueEnd(const std::string& text, size_t pos) {
  const size_t end = text.find_first_of("&?#;/ \t\r\n", pos);
  return end == std::string::npos ? text.size() : end;
}

void HideText(std::string& text, const std::string& secret) {
  // An empty secret would be found at every position, and each replacement would lengthen the
  // text, so the loop below would not end.
  if (secret.empty()) return;
  // The search resumes after the three stars just written, so a secret made of stars cannot match
  // its own replacement again and again.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
}

}  // namespace

std::string RedactUrl(const std::string& url) {
  // Every "ucode=" and "key=" is hidden, not only those of a well-formed query:
  // a base given with a query, fragment or path of its own may put the
  // endpoint's pairs anywhere.
  std::string out;
  // Names are tried at every position, not only after '?' or '&', so the "key=" inside "apikey="
  // is caught too. Both names cannot match at one position, so their order does not matter.
  for (size_t pos = 0; pos < url.size();) {
    size_t nameLength = 0;
    for (const char* name : {"ucode=", "key="})
      if (StartsWithNoCase(url, pos, name)) nameLength = std::strlen(name);
    if (nameLength == 0) {
      out += url[pos++];
      continue;
    }
    const size_t valueStart = pos + nameLength;
    // The name is copied from the URL, which keeps its own upper or lower case in the log.
    out.append(url, pos, valueStart - pos);
    out += "***";
    // The separator is not consumed; the next pass copies it. "key=ab&x=1" becomes "key=***&x=1".
    pos = ValueEnd(url, valueStart);
  }
  // And the build's own secrets wherever they stand, whatever names them.
  HideText(out, settings::ServerAccessCode);
  HideText(out, settings::ConfigKey);
  return out;
}

bool IsLoopbackBase(const std::string& base) {
  // A base without a scheme is read from its first character.
  size_t start = base.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::string host;
  if (start < base.size() && base[start] == '[') {
    size_t close = base.find(']', start);
    // The brackets are dropped, so "[::1]:80" is compared as "::1".
    host = base.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  } else {
    size_t end = base.find_first_of(":/?#", start);
    host = base.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  // Host names ignore case, so "LocalHost" must match as well.
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host == "::1") return true;
  // The prefix alone is not enough: "127.example" passes this test and is turned down by the
  // character loop below.
  if (host.rfind("127.", 0) != 0) return false;
  for (char c : host)
    if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return false;  // a name, not an address
  return true;
}
