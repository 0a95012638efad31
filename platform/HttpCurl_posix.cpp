// The HTTP layer on libcurl. Each request has its own easy handle per hop,
// created and cleaned up within the call, so no connection or state survives a
// request and every reply comes fresh from the server. Proxies come from the
// environment (http_proxy, https_proxy, no_proxy), as libcurl reads them by
// default, unless the caller names one; only the origin server's own final
// reply is ever handed on, never a proxy's. Peer and host verification stay on.
// Only http and https are spoken. Redirects are followed here, hop by hop, not
// by libcurl: each hop is a fresh request with the same checks, named to the
// caller before it is asked, and refused when it would leave https.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/Http.h"
#include "platform/NamedFile.h"

namespace platform::http {
namespace {

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Collects the header block of the origin server's final reply. Every status
// line starts a block afresh, so neither an interim 1xx reply nor a proxy's
// answer to CONNECT (should one come through) is ever taken for the server's;
// a block already handed on is replaced by a later one. Once the body has begun,
// header lines are trailers and are ignored.
bool IsRedirectStatus(const std::string& status) {
  return status == "301" || status == "302" || status == "303" || status == "307" || status == "308";
}

// A redirect reply is not handed on either: the request goes on to where it points.
struct HeaderReader {
  ReplyHeaders current;
  std::string location;  // the Location header's value
  bool hasLocation = false;
  bool redirect = false;
  bool inBlock = false;
  bool delivered = false;
  bool bodyStarted = false;
  bool readBody = false;
  std::function<bool(const ReplyHeaders&)> onComplete;

  void Line(const std::string& raw) {
    if (bodyStarted) return;
    std::string line = Trim(raw);
    if (StartsWithNoCase(line, "HTTP/")) {
      current = ReplyHeaders{};
      location.clear();
      hasLocation = false;
      redirect = false;
      inBlock = true;
      delivered = false;
      readBody = false;
      size_t space = line.find(' ');
      if (space != std::string::npos) {
        std::string rest = line.substr(space + 1);
        current.statusText = rest.substr(0, rest.find(' '));
      }
    } else if (!inBlock) {
      return;
    } else if (StartsWithNoCase(line, "content-length:")) {
      if (current.contentLengthText.empty()) current.contentLengthText = Trim(line.substr(15));
    } else if (StartsWithNoCase(line, "location:")) {
      if (!hasLocation) location = Trim(line.substr(9));
      hasLocation = true;
    } else if (line.empty()) {
      inBlock = false;
      if (!current.statusText.empty() && current.statusText[0] == '1') return;  // interim reply
      if (hasLocation && IsRedirectStatus(current.statusText)) {
        redirect = true;  // its body is dropped with its connection
        return;
      }
      delivered = true;
      readBody = onComplete(current);
    }
  }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  static_cast<HeaderReader*>(user)->Line(std::string(data, size * count));
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancelled = static_cast<const std::function<bool()>*>(user);
  return (*cancelled && (*cancelled)()) ? 1 : 0;
}

struct EasyHandle {
  CURL* curl;
  EasyHandle() : curl((InitOnce(), curl_easy_init())) {}
  ~EasyHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

constexpr size_t kMaxCaFileBytes = 4 * 1024 * 1024;

// The CA file is read here, not by the TLS library: a FIFO or a device in its
// place would hold this thread in an open that no cancel reaches. False and the
// reason when it is not a regular file that can be read.
bool LoadCaFile(CURL* curl, const std::string& path, std::string& error) {
  std::string pem, why;
  if (!platform::ReadRegularFile(path, kMaxCaFileBytes, pem, why)) {
    error = "cannot read the CA file " + path + ": " + why;
    return false;
  }
  curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  return true;
}

// False, with the reason in `error`, when the request cannot be made as asked.
bool Configure(CURL* curl, const std::string& url, const RequestOptions& options, long totalTimeoutMs,
               HeaderReader& headers, char* errorBuffer, std::string& error) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Through a proxy, the proxy's "200 Connection established" is not the server's reply.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!options.proxy.empty()) {
    // The named proxy takes every request: no bypass list of the environment's.
    curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  }
  if (!options.caFile.empty() && !LoadCaFile(curl, options.caFile, error)) return false;
  if (options.userAgent) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
  if (totalTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &options.cancelled);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  return true;
}

// The headers of the origin server's final reply came in. libcurl keeps a
// proxy's CONNECT answer apart from the response code, which stays 0 until the
// server itself has answered.
Reach ReachOf(CURL* curl, const HeaderReader& headers) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return headers.delivered && code != 0 ? Reach::Replied : Reach::NoServer;
}

std::string ErrorText(CURLcode code, const char* buffer) {
  return buffer[0] ? std::string(buffer) : std::string(curl_easy_strerror(code));
}

struct FileTarget {
  HeaderReader* headers;
  FileSink* sink;
  uint8_t* dest;
  uint32_t capacity;
  uint64_t position = 0;
  bool truncated = false;
};

size_t OnFileBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<FileTarget*>(user);
  size_t n = size * count;
  t->headers->bodyStarted = true;
  if (!t->headers->readBody) return CURL_WRITEFUNC_ERROR;  // the body is not wanted
  // position never passes capacity: the transfer stops at the first piece that does not fit.
  const size_t take = std::min<size_t>(n, t->capacity - static_cast<size_t>(t->position));
  std::memcpy(t->dest + t->position, data, take);
  t->position += n;
  t->sink->OnBodyBytes(static_cast<uint32_t>(n));
  if (take < n) {
    // A body longer than its destination is no loadable file; a server that would
    // send for ever must not hold the download, so the rest is not read at all.
    t->truncated = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

struct TextTarget {
  HeaderReader* headers;
  std::string* body;
  size_t maxBytes;
};

size_t OnTextBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TextTarget*>(user);
  size_t n = size * count;
  t->headers->bodyStarted = true;
  if (!t->headers->readBody) return CURL_WRITEFUNC_ERROR;
  size_t take = std::min(n, t->maxBytes - t->body->size());
  t->body->append(data, take);
  // Enough read: stop here, the rest goes with the connection.
  return t->body->size() >= t->maxBytes ? CURL_WRITEFUNC_ERROR : n;
}

using Clock = std::chrono::steady_clock;

// A Location (absolute or relative) against the URL that was asked; empty when
// it makes no URL. The redirect reply's body is not read (it stops the hop),
// so libcurl's own resolution, made once a transfer completes, is not at hand.
std::string Resolve(const std::string& from, const std::string& location) {
  CURLU* url = curl_url();
  std::string out;
  char* text = nullptr;
  if (url && curl_url_set(url, CURLUPART_URL, from.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK)
    out = text;
  curl_free(text);
  curl_url_cleanup(url);
  return out;
}

// How the last hop of a request ended.
struct Hops {
  CURLcode code = CURLE_OK;
  Reach reach = Reach::NoServer;
  std::string error;     // the transport's words, or why no final reply was asked for
  bool refused = false;  // a redirect was not followed: error says why
};

// Asks url and follows its redirects, a fresh handle per hop, until a reply
// that is not one: that reply alone reaches headers.onComplete and the body's
// writer. setBody gives a hop's handle its writer.
Hops Follow(const std::string& url, const RequestOptions& options, HeaderReader& headers,
            const std::function<void(CURL*)>& setBody) {
  Hops hops;
  std::string at = url;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.totalTimeoutMs);
  for (int redirects = 0;; ++redirects) {
    long bound = 0;
    if (options.totalTimeoutMs > 0) {
      bound = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (bound <= 0) {
        hops.error = "the request took longer than its bound";
        return hops;
      }
    }
    EasyHandle easy;
    if (!easy.curl) {
      hops.reach = Reach::NoSession;
      hops.error = "cannot create a transfer handle";
      return hops;
    }
    const auto onComplete = headers.onComplete;
    headers = HeaderReader{};
    headers.onComplete = onComplete;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    if (!Configure(easy.curl, at, options, bound, headers, errorBuffer, hops.error)) return hops;
    setBody(easy.curl);
    hops.code = curl_easy_perform(easy.curl);
    if (!headers.redirect) {
      hops.reach = ReachOf(easy.curl, headers);
      if (hops.code != CURLE_OK) hops.error = ErrorText(hops.code, errorBuffer);
      return hops;
    }
    const std::string to = Resolve(at, headers.location);
    if (redirects == kMaxRedirects) {
      hops.error = "stopped after " + std::to_string(kMaxRedirects) + " redirects";
      hops.refused = true;
      return hops;
    }
    const bool toHttps = StartsWithNoCase(to, "https://");
    if (!toHttps && !StartsWithNoCase(to, "http://")) {
      hops.error = "refused a redirect that leads to no http or https URL";
      hops.refused = true;
      return hops;
    }
    if (StartsWithNoCase(at, "https://") && !toHttps) {
      hops.error = "refused a redirect from https to http";
      hops.refused = true;
      return hops;
    }
    if (options.redirected) options.redirected(headers.current.statusText, to);
    at = to;
  }
}

}  // namespace

FileResult GetFile(const std::string& url, const RequestOptions& options, uint8_t* dest, uint32_t capacity,
                   FileSink& sink) {
  FileResult result;
  HeaderReader headers;
  headers.onComplete = [&sink](const ReplyHeaders& h) { return sink.OnHeaders(h); };
  FileTarget target{&headers, &sink, dest, capacity};
  const Hops hops = Follow(url, options, headers, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnFileBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
  });
  result.reach = hops.reach;
  result.received = target.position;
  result.truncated = target.truncated;
  result.endedCleanly = !hops.refused && hops.code == CURLE_OK;
  if (target.truncated)
    result.error = "stopped: the body passed the buffer's capacity of " + std::to_string(capacity) + " bytes";
  else if (hops.refused || !(hops.code == CURLE_WRITE_ERROR && !headers.readBody)) result.error = hops.error;
  return result;
}

TextResult GetText(const std::string& url, const RequestOptions& options, size_t maxBytes,
                   const std::function<bool(const ReplyHeaders&)>& accept) {
  TextResult result;
  HeaderReader headers;
  headers.onComplete = [&](const ReplyHeaders& h) {
    result.headers = h;
    return maxBytes > 0 && accept(h);
  };
  TextTarget target{&headers, &result.body, maxBytes};
  const Hops hops = Follow(url, options, headers, [&](CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnTextBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
  });
  result.reach = hops.reach;
  if (hops.refused || hops.code != CURLE_WRITE_ERROR) result.error = hops.error;
  return result;
}

}  // namespace platform::http
