// The two request URLs, the server bases they may start from, and the redacted
// form in which URLs are logged. Every query value is percent-encoded, so text
// typed by the user (the serial number) can never add or change a query key;
// letters and digits pass unchanged, so the servers see what they always saw.
#pragma once

#include <optional>
#include <string>

#include "format/UpdateFileKind.h"

struct ModelRow;

// The longest URL the updater hands to the HTTP layer.
constexpr size_t kMaxUrlLength = 299;

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX.
std::string PercentEncode(const std::string& value);

// A server base as the command line may give it: scheme http or https, a host
// (a name, an IPv4 address or a bracketed IPv6 address), an optional port and
// an optional path; no user info, query or fragment, nothing that a URL would
// have to escape, and short enough that every request built on it stays within
// kMaxUrlLength. The base without its trailing '/', or nothing and one line in
// `error`.
enum class ServerEndpoint { Update, Config };
std::optional<std::string> ParseServerBase(const std::string& text, ServerEndpoint endpoint, std::string& error);

// A web proxy as --proxy gives it: http://host:port (a name, an IPv4 address
// or a bracketed IPv6 address, and a port 1 to 65535), at most a trailing '/'.
// No other scheme, no user name or password, no path. The proxy as
// http://host:port, or nothing and one line in `error` (never the text itself,
// which may hold a password).
std::optional<std::string> ParseProxyUrl(const std::string& text, std::string& error);

// The update request of one kind; nothing when it would be longer than kMaxUrlLength.
std::optional<std::string> BuildUpdateUrl(const std::string& base, const std::string& accessCode, const ModelRow& row,
                                          const std::string& serial, UpdateFileKind kind);
// The configuration request; nothing when it would be longer than kMaxUrlLength.
std::optional<std::string> BuildConfigUrl(const std::string& base, const std::string& key);

// The URL for the log: the value after every "ucode=" and "key=", wherever it
// stands, and any text equal to the build's access code or key, become "***".
std::string RedactUrl(const std::string& url);

// True when the base names this machine (localhost, 127.x.x.x, [::1]).
bool IsLoopbackBase(const std::string& base);
