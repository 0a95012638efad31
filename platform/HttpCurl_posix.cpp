// The HTTP layer on libcurl. Each request has its own easy handle, created and
// cleaned up within the call, so no connection or state survives a request and
// every reply comes fresh from the server. Proxies come from the environment
// (http_proxy, https_proxy, no_proxy), as libcurl reads them by default; only
// the origin server's own final reply is ever handed on, never a proxy's. Peer
// and host verification stay on. Only http and https are spoken, and redirects
// are not followed: the endpoints answer directly.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/Http.h"
#include "platform/NamedFile.h"

namespace http {
namespace {

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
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
struct HeaderReader {
  ReplyHeaders current;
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
    } else if (line.empty()) {
      inBlock = false;
      if (!current.statusText.empty() && current.statusText[0] == '1') return;  // interim reply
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
bool Configure(CURL* curl, const std::string& url, const RequestOptions& options, HeaderReader& headers,
               char* errorBuffer, std::string& error) {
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
  if (!options.caFile.empty() && !LoadCaFile(curl, options.caFile, error)) return false;
  if (options.userAgent) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
  if (options.totalTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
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

}  // namespace

FileResult GetFile(const std::string& url, const RequestOptions& options, uint8_t* dest, uint32_t capacity,
                   FileSink& sink) {
  FileResult result;
  EasyHandle easy;
  if (!easy.curl) {
    result.reach = Reach::NoSession;
    result.error = "cannot create a transfer handle";
    return result;
  }
  HeaderReader headers;
  headers.onComplete = [&sink](const ReplyHeaders& h) { return sink.OnHeaders(h); };
  FileTarget target{&headers, &sink, dest, capacity};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  if (!Configure(easy.curl, url, options, headers, errorBuffer, result.error)) {
    result.reach = Reach::NoServer;
    return result;
  }
  curl_easy_setopt(easy.curl, CURLOPT_WRITEFUNCTION, OnFileBody);
  curl_easy_setopt(easy.curl, CURLOPT_WRITEDATA, &target);
  CURLcode code = curl_easy_perform(easy.curl);
  result.reach = ReachOf(easy.curl, headers);
  result.received = target.position;
  result.truncated = target.truncated;
  result.endedCleanly = code == CURLE_OK;
  if (target.truncated)
    result.error = "stopped: the body passed the buffer's capacity of " + std::to_string(capacity) + " bytes";
  else if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && !headers.readBody))
    result.error = ErrorText(code, errorBuffer);
  return result;
}

TextResult GetText(const std::string& url, const RequestOptions& options, size_t maxBytes,
                   const std::function<bool(const ReplyHeaders&)>& accept) {
  TextResult result;
  EasyHandle easy;
  if (!easy.curl) {
    result.reach = Reach::NoSession;
    result.error = "cannot create a transfer handle";
    return result;
  }
  HeaderReader headers;
  headers.onComplete = [&](const ReplyHeaders& h) {
    result.headers = h;
    return maxBytes > 0 && accept(h);
  };
  TextTarget target{&headers, &result.body, maxBytes};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  if (!Configure(easy.curl, url, options, headers, errorBuffer, result.error)) {
    result.reach = Reach::NoServer;
    return result;
  }
  curl_easy_setopt(easy.curl, CURLOPT_WRITEFUNCTION, OnTextBody);
  curl_easy_setopt(easy.curl, CURLOPT_WRITEDATA, &target);
  CURLcode code = curl_easy_perform(easy.curl);
  result.reach = ReachOf(easy.curl, headers);
  if (code != CURLE_OK && code != CURLE_WRITE_ERROR) result.error = ErrorText(code, errorBuffer);
  return result;
}

}  // namespace http
