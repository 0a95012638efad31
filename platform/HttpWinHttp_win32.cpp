// The HTTP layer on WinHTTP. Each request has its own session, and a
// connection and request handle per hop, all closed within the request, with
// cookies off: nothing survives a request and every reply comes fresh from the
// server. Redirects are followed here, hop by hop, not by WinHTTP: each hop is
// a fresh request with the same checks (its certificate checked before its URL
// is sent), named to the caller before it is asked, and refused past
// kMaxRedirects or when it would leave https. The system's proxy settings are
// used (WinHTTP's automatic proxy: the user's settings, PAC scripts included;
// where that form is missing, the machine's WinHTTP proxy setting), unless the
// caller names a proxy, which then takes every request. Certificates are
// checked against the system's store, as WinHTTP does by default before it
// sends a byte; with a CA file, against that CA alone, and before anything of
// a hop's URL goes to a server that fails (see ServerPassesCaCheck).
//
// Every request runs on a thread of its own that alone opens, uses and closes
// its handles, so no handle is ever closed under another thread's call. Each
// WinHTTP call it makes is bounded by the handle's time-outs (connection
// set-up; sending; the reply's first byte and each later read, stallSeconds),
// and the thread looks between calls whether it is still wanted. The caller
// waits for it, with its own watch on the whole request's bound and on
// cancelled(): a cancelled request returns at once, and so does a text request
// past its bound; the thread, left alone, ends at its next look and touches
// nothing of the caller's again (its sink and accept() are called only while
// the caller waits). A file request past its bound waits for the thread's
// current call, so that no late byte lands in a destination that is handed on.
//
// The body of a file is read straight into the destination, and reading stops
// at its capacity: one byte more is asked for only to learn whether the body
// was longer (truncated).
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Http.h"
#include "platform/HttpCaCheck_win32.h"
#include "platform/HttpErrorText_win32.h"
#include "platform/HttpLocation.h"
#include "platform/SystemMessage_win32.h"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ErrorText(DWORD code) { return WinHttpErrorText(code); }

// A handle closed when it goes out of scope, by the thread that opened it.
struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() { Close(); }
  void Close() {
    if (h) WinHttpCloseHandle(h);
    h = nullptr;
  }
  void Reset(HINTERNET handle) {
    Close();
    h = handle;
  }
  // The handle is gone already (closed where this one cannot see).
  void Forget() { h = nullptr; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Every blocking call on the handle ends within these bounds, whatever the
// peer says or keeps quiet about: the resolve and the connection set-up (TLS
// included) within connectMs, the send, the reply's first byte and each read
// within stallMs.
void SetBounds(HINTERNET handle, int connectMs, int stallMs) {
  WinHttpSetTimeouts(handle, connectMs, connectMs, stallMs, stallMs);
  DWORD firstByte = static_cast<DWORD>(stallMs);
  WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &firstByte, sizeof firstByte);
}

struct Target {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;
};

std::optional<Target> Crack(const std::string& url) {
  const std::wstring wideUrl = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(
      -1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
    return std::nullopt;
  Target t;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.port = parts.nPort;
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty()) t.path = L"/";
  return t;
}

// A header of the reply, as text; empty when the reply has none. A Location
// may be longer than a status or a length.
std::string QueryHeader(HINTERNET request, DWORD query) {
  std::wstring buffer(128, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                            WINHTTP_NO_HEADER_INDEX))
      return Narrow(buffer.substr(0, size / sizeof(wchar_t)));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
  }
  return {};
}

bool IsRedirectStatus(const std::string& status) {
  return status == "301" || status == "302" || status == "303" || status == "307" || status == "308";
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The second check of a hop to a server checked against a CA file: its own
// connection must show a certificate of that CA too. Closing the handle here
// stops the send on Windows; where it does not (Wine), the request fails all
// the same and its reply is dropped.
void CALLBACK OnSendingRequest(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || !context) return;
  auto* check = reinterpret_cast<CaCheck*>(context);
  if (check->AcceptsServerOf(request)) return;
  check->failed = true;
  WinHttpCloseHandle(request);
}

// What the caller and the request's thread share; it lives as long as either
// holds it. The caller's callbacks are called under the lock, and only while
// the caller still waits.
struct Transfer {
  // Set before the thread starts.
  std::string url;
  std::string userAgent;
  bool hasUserAgent = false;
  std::string caFile;
  std::wstring proxy;  // host:port of a named proxy; empty: the system's settings
  int connectMs = 0;
  int stallMs = 0;
  uint8_t* dest = nullptr;  // the body's destination (the caller's, or ownBody's)
  uint32_t capacity = 0;
  bool probeBeyond = false;  // read one byte past a full destination to learn whether the body was longer
  std::vector<uint8_t> ownBody;
  std::function<bool(const ReplyHeaders&)> onHeaders;  // true: read the body
  std::function<void(uint32_t)> onBytes;
  std::function<void(const std::string&, const std::string&)> redirected;

  // Results, written by the thread.
  Reach reach = Reach::NoServer;
  ReplyHeaders headers;
  uint64_t received = 0;
  bool truncated = false;
  bool endedCleanly = false;
  std::string error;

  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool abandoned = false;         // the caller has gone: its callbacks must not be called
  std::atomic<bool> stop{false};  // the caller wants the thread to end at its next look
  const char* stopReason = "";
};

HINTERNET OpenSession(const wchar_t* agentText, const std::wstring& proxy) {
  // A named proxy takes every request, with no bypass list.
  if (!proxy.empty())
    return WinHttpOpen(agentText, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET session = WinHttpOpen(agentText, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  // Windows before 8.1 (and some Wine versions) do not know the automatic form.
  if (!session && GetLastError() == ERROR_INVALID_PARAMETER)
    session = WinHttpOpen(agentText, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                          0);
  return session;
}

// With a CA file, the server is checked before the request is made: a first
// request that carries nothing (HEAD of "/", its reply ignored) opens a
// connection with WinHTTP told to let an unknown CA through, and its
// certificate is checked against the CA file. A server that fails hears only
// that. The request follows on a connection of its own (WinHTTP does not hand
// it the checked one, on Wine at least), whose certificate the sending-request
// guard checks again.
bool ServerPassesCaCheck(HINTERNET connection, const Transfer& t, CaCheck& check, std::string& error) {
  Handle probe(WinHttpOpenRequest(connection, L"HEAD", L"/", nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  WINHTTP_FLAG_SECURE));
  if (!probe.h) {
    error = ErrorText(GetLastError());
    return false;
  }
  SetBounds(probe.h, t.connectMs, t.stallMs);
  DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_COOKIES |
              WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(probe.h, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
  DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  WinHttpSetOption(probe.h, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  if (!WinHttpSendRequest(probe.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    error = ErrorText(GetLastError());
    return false;
  }
  if (!check.AcceptsServerOf(probe.h)) {
    error = check.error;
    return false;
  }
  return true;  // its reply is not waited for
}

bool Stopped(Transfer& t, std::string& error) {
  if (!t.stop.load()) return false;
  error = t.stopReason;
  return true;
}

// Reads up to `length` bytes of the body into `dest`: 0 at its end. False on
// an error (error set).
bool ReadSome(HINTERNET request, uint8_t* dest, DWORD length, DWORD* got, std::string& error) {
  *got = 0;
  DWORD available = 0;
  if (!WinHttpQueryDataAvailable(request, &available)) {
    error = ErrorText(GetLastError());
    return false;
  }
  if (available == 0) return true;
  if (!WinHttpReadData(request, dest, std::min(available, length), got)) {
    error = ErrorText(GetLastError());
    return false;
  }
  return true;
}

// The body into the destination, on the request's thread.
void ReadBody(Transfer& t, HINTERNET request) {
  uint64_t position = 0;
  for (;;) {
    DWORD got = 0;
    std::string error;
    uint8_t probe = 0;
    const bool full = position >= t.capacity;
    if (full && !t.probeBeyond) break;
    if (Stopped(t, error) || !ReadSome(request, full ? &probe : t.dest + position,
                                       full ? 1 : static_cast<DWORD>(t.capacity - position), &got, error)) {
      std::lock_guard<std::mutex> lock(t.mutex);
      t.error = error;
      break;
    }
    position += got;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (got == 0) {
      t.endedCleanly = true;
      break;
    }
    if (t.abandoned) break;
    t.received = position;
    if (t.onBytes) t.onBytes(got);
    if (full) {
      t.truncated = true;
      break;
    }
  }
}

// How one hop ended.
struct Hop {
  bool replied = false;  // the reply's headers are in (request holds it)
  std::string error;     // why not
};

// One hop to `target`: its connection, the CA check, the request sent and the
// reply's headers received, with WinHTTP's own redirects off.
Hop AskOnce(Transfer& t, HINTERNET session, const Target& target, CaCheck* check, Handle& connection, Handle& request) {
  Hop hop;
  std::string error;
  connection.Reset(WinHttpConnect(session, target.host.c_str(), target.port, 0));
  if (!connection.h) return {false, ErrorText(GetLastError())};
  const bool ownCa = check && target.secure;
  if (ownCa) {
    check->host = target.host;
    check->failed = false;
    if (!ServerPassesCaCheck(connection.h, t, *check, error)) return {false, error};
    if (Stopped(t, error)) return {false, error};
  }
  request.Reset(WinHttpOpenRequest(connection.h, L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request.h) return {false, ErrorText(GetLastError())};
  SetBounds(request.h, t.connectMs, t.stallMs);
  DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_COOKIES |
              WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
  if (ownCa) {
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(request.h, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(check);
    WinHttpSetOption(request.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    WinHttpSetStatusCallback(request.h, OnSendingRequest, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
  }
  const bool sent = WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  const DWORD sendError = GetLastError();
  if (ownCa && check->failed) {
    request.Forget();  // closed by the guard
    return {false, check->error};
  }
  if (!sent) return {false, ErrorText(sendError)};
  if (Stopped(t, error)) return {false, error};
  if (!WinHttpReceiveResponse(request.h, nullptr)) return {false, ErrorText(GetLastError())};
  hop.replied = true;
  return hop;
}

// The whole request, on its own thread: every handle is opened and closed here.
// Hops are asked until a reply that is no redirect: that reply alone reaches
// the caller's onHeaders and the body's reader.
void Run(Transfer& t) {
  std::string error;
  auto fail = [&](Reach reach, const std::string& why) {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.reach = reach;
    t.error = why;
  };
  if (!Crack(t.url)) return fail(Reach::NoServer, "not an http or https URL");
  const std::wstring agent = Wide(t.userAgent);
  Handle session(OpenSession(t.hasUserAgent ? agent.c_str() : nullptr, t.proxy));
  if (!session.h) return fail(Reach::NoSession, "cannot open an internet session: " + ErrorText(GetLastError()));
  SetBounds(session.h, t.connectMs, t.stallMs);

  CaCheck check;
  if (!t.caFile.empty()) {
    check.store = LoadCaStore(t.caFile, error);
    if (!check.store) return fail(Reach::NoServer, error);
  }
  std::string at = t.url;
  for (int redirects = 0;; ++redirects) {
    const std::optional<Target> target = Crack(at);
    if (!target) return fail(Reach::NoServer, "not an http or https URL");
    Handle connection, request;
    const Hop hop = AskOnce(t, session.h, *target, check.store ? &check : nullptr, connection, request);
    if (!hop.replied) return fail(Reach::NoServer, hop.error);

    ReplyHeaders headers;
    headers.statusText = QueryHeader(request.h, WINHTTP_QUERY_STATUS_CODE);
    const std::string location = QueryHeader(request.h, WINHTTP_QUERY_LOCATION);
    if (IsRedirectStatus(headers.statusText) && !location.empty()) {
      // The redirect's own body is dropped with its connection.
      const std::string to = ResolveLocation(at, location);
      if (redirects == kMaxRedirects)
        return fail(Reach::NoServer, "stopped after " + std::to_string(kMaxRedirects) + " redirects");
      const bool toHttps = StartsWithNoCase(to, "https://");
      if (!toHttps && !StartsWithNoCase(to, "http://"))
        return fail(Reach::NoServer, "refused a redirect that leads to no http or https URL");
      if (target->secure && !toHttps) return fail(Reach::NoServer, "refused a redirect from https to http");
      {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.abandoned) return;
        if (t.redirected) t.redirected(headers.statusText, to);
      }
      if (Stopped(t, error)) return fail(Reach::NoServer, error);
      at = to;
      continue;
    }
    headers.contentLengthText = QueryHeader(request.h, WINHTTP_QUERY_CONTENT_LENGTH);
    bool readBody = false;
    {
      std::lock_guard<std::mutex> lock(t.mutex);
      if (t.abandoned) return;
      t.reach = Reach::Replied;
      t.headers = headers;
      readBody = t.onHeaders(t.headers);
    }
    if (readBody) ReadBody(t, request.h);
    return;
  }
}

// Runs the transfer on its own thread and waits for it, watching the whole
// request's bound and the caller's cancelled(). False when the caller stopped
// waiting: the thread's results are then not the caller's to use.
bool RunAndWait(const std::shared_ptr<Transfer>& t, const RequestOptions& options, bool abandonWhenLate) {
  std::thread([t] {
    Run(*t);
    std::lock_guard<std::mutex> lock(t->mutex);
    t->done = true;
    t->changed.notify_all();
  }).detach();
  std::optional<Clock::time_point> deadline;
  if (options.totalTimeoutMs > 0) deadline = Clock::now() + std::chrono::milliseconds(options.totalTimeoutMs);
  std::unique_lock<std::mutex> lock(t->mutex);
  for (;;) {
    if (t->changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return t->done; })) return true;
    const bool late = deadline && Clock::now() >= *deadline;
    lock.unlock();
    const bool cancelled = options.cancelled && options.cancelled();
    lock.lock();
    if (t->done) return true;
    if (!late && !cancelled) continue;
    if (!t->stop.load()) {
      t->stopReason = cancelled ? "cancelled" : "the request took longer than its bound";
      t->stop = true;
    }
    if (cancelled || abandonWhenLate) {
      t->abandoned = true;
      return false;
    }
    // Late: the thread ends after its current call, which is bounded.
  }
}

std::shared_ptr<Transfer> NewTransfer(const std::string& url, const RequestOptions& options) {
  auto t = std::make_shared<Transfer>();
  t->url = url;
  t->hasUserAgent = options.userAgent != nullptr;
  if (options.userAgent) t->userAgent = options.userAgent;
  t->caFile = options.caFile;
  // WinHTTP names a proxy host:port (a scheme in front would be taken for the host).
  if (options.proxy.rfind("http://", 0) == 0) t->proxy = Wide(options.proxy.substr(7));
  t->redirected = options.redirected;
  t->connectMs = static_cast<int>(options.connectTimeoutMs);
  t->stallMs = static_cast<int>(std::min<long>(options.stallSeconds, 24L * 3600) * 1000);
  return t;
}

}  // namespace

FileResult GetFile(const std::string& url, const RequestOptions& options, uint8_t* dest, uint32_t capacity,
                   FileSink& sink) {
  std::shared_ptr<Transfer> t = NewTransfer(url, options);
  t->dest = dest;
  t->capacity = capacity;
  t->probeBeyond = true;
  t->onHeaders = [&sink](const ReplyHeaders& headers) { return sink.OnHeaders(headers); };
  t->onBytes = [&sink](uint32_t n) { sink.OnBodyBytes(n); };
  FileResult result;
  const bool waited = RunAndWait(t, options, false);
  std::lock_guard<std::mutex> lock(t->mutex);
  if (!waited) {
    result.reach = t->reach;
    result.received = t->received;
    result.error = t->stopReason;
    return result;
  }
  result.reach = t->reach;
  result.received = t->received;
  result.truncated = t->truncated;
  result.endedCleanly = t->endedCleanly;
  result.error = t->error;
  return result;
}

TextResult GetText(const std::string& url, const RequestOptions& options, size_t maxBytes,
                   const std::function<bool(const ReplyHeaders&)>& accept) {
  std::shared_ptr<Transfer> t = NewTransfer(url, options);
  t->ownBody.resize(maxBytes);
  t->dest = t->ownBody.data();
  t->capacity = static_cast<uint32_t>(maxBytes);
  t->onHeaders = [&accept, maxBytes](const ReplyHeaders& headers) { return maxBytes > 0 && accept(headers); };
  TextResult result;
  const bool waited = RunAndWait(t, options, true);
  std::lock_guard<std::mutex> lock(t->mutex);
  if (!waited) {
    result.reach = Reach::NoServer;
    result.error = t->stopReason;
    return result;
  }
  result.reach = t->reach;
  result.headers = t->headers;
  result.body.assign(reinterpret_cast<const char*>(t->ownBody.data()), static_cast<size_t>(t->received));
  result.error = t->error;
  return result;
}

}  // namespace platform::http
