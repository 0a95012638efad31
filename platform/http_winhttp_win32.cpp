// The HTTP layer on WinHTTP. Each request has its own session, connection and
// request handles, all closed within the call, with keep-alive, cookies and
// redirects off: nothing survives a request and every reply comes fresh from
// the server. The system's proxy settings are used (WinHTTP's automatic proxy:
// the user's settings, PAC scripts included; where that form is missing, the
// machine's WinHTTP proxy setting). Certificates are checked against the
// system's store; with a CA file, against that CA alone (see CaCheck).
//
// The body of a file is read straight into the destination, and reading stops
// at its capacity: one byte more is asked for only to learn whether the body
// was longer (truncated). Time-outs: the connection set-up, a receive that
// stalls (no byte for stallSeconds), and the whole request, which a watch
// thread ends by closing the request handle (WinHTTP lets another thread
// close a handle to cut a blocking call short); the watch also ends the
// request as soon as the caller's cancelled() says so.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/system_message_win32.h"

namespace http {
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

std::string ErrorText(DWORD code) {
  // WinHTTP's own codes (12000 and up) have their texts in winhttp.dll.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST)
    return platform::SystemMessage(code, GetModuleHandleA("winhttp.dll"));
  return platform::SystemMessage(code);
}

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// The certificates of a PEM file, in an in-memory store.
HCERTSTORE LoadCaStore(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the CA file " + path;
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!store) {
    error = "cannot make a certificate store: " + platform::SystemMessage(GetLastError());
    return nullptr;
  }
  int added = 0;
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  for (size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
    const size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    const std::string block = pem.substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
      continue;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
      continue;
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS, nullptr))
      ++added;
  }
  if (added == 0) {
    CertCloseStore(store, 0);
    error = "no certificate in the CA file " + path;
    return nullptr;
  }
  return store;
}

// The check of the server's certificate against a given CA. WinHTTP is told
// to let an unknown CA through, and before the request is sent (so that
// nothing of the URL reaches a server that fails) the certificate is checked
// here: its chain, built with the CA file as an extra store, must end in one
// of the CA file's certificates with no other error, and the SSL policy must
// accept it for the host name. (A chain engine with the CA as its exclusive
// root would say the same more directly, but Wine 8 refuses to make one.)
struct CaCheck {
  HCERTSTORE store = nullptr;
  std::wstring host;
  bool failed = false;
  std::string error;

  bool Accepts(PCCERT_CONTEXT server) {
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(nullptr, server, nullptr, store, &para, 0, nullptr, &chain)) {
      error = "cannot build the certificate chain: " + platform::SystemMessage(GetLastError());
      return false;
    }
    bool ok = false;
    const CERT_SIMPLE_CHAIN* simple = chain->cChain > 0 ? chain->rgpChain[0] : nullptr;
    const DWORD allowed = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                          CERT_TRUST_IS_OFFLINE_REVOCATION;
    if (!simple || simple->cElement == 0) {
      error = "the server's certificate has no chain";
    } else if (chain->TrustStatus.dwErrorStatus & ~allowed) {
      error = "the server's certificate chain is not valid (trust status " +
              std::to_string(chain->TrustStatus.dwErrorStatus) + ")";
    } else {
      PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
      PCCERT_CONTEXT match = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
      if (!match) {
        error = "the server's certificate is not issued by the given CA";
      } else {
        CertFreeCertificateContext(match);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;  // the root was required to be the CA above
        ssl.pwszServerName = host.data();
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
          error = "cannot check the certificate: " + platform::SystemMessage(GetLastError());
        else if (status.dwError != 0)
          error = "the server's certificate does not fit the host name: " + platform::SystemMessage(status.dwError);
        else
          ok = true;
      }
    }
    CertFreeCertificateChain(chain);
    return ok;
  }
};

void CALLBACK OnStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || !context) return;
  auto* check = reinterpret_cast<CaCheck*>(context);
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof server;
  bool ok = false;
  if (WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) && server) {
    ok = check->Accepts(server);
    CertFreeCertificateContext(server);
  } else {
    check->error = "the server showed no certificate";
  }
  if (!ok) {
    // Refused before a byte of the request goes out: closing the handle
    // makes the send fail with "operation cancelled".
    check->failed = true;
    WinHttpCloseHandle(request);
  }
}

// Ends a request that runs too long or is cancelled, by closing its handle
// from this thread; Finish() ends the watch. Closed() tells the request's
// thread that the handle is gone and must not be closed again.
class RequestWatch {
 public:
  RequestWatch(const RequestOptions& options) : m_options(options) {
    if (options.totalTimeoutMs > 0) m_deadline = Clock::now() + std::chrono::milliseconds(options.totalTimeoutMs);
    if (options.totalTimeoutMs > 0 || options.cancelled) m_thread = std::thread([this] { Run(); });
  }
  ~RequestWatch() { Finish(); }

  void Watch(HINTERNET request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_request = request;
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  bool Closed() const { return m_closed.load(); }
  const char* Reason() const { return m_reason; }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_finished) {
      const bool late = m_deadline && Clock::now() >= *m_deadline;
      bool cancelled = false;
      if (!late && m_options.cancelled) {
        lock.unlock();
        cancelled = m_options.cancelled();
        lock.lock();
        if (m_finished) break;
      }
      if ((late || cancelled) && m_request) {
        m_reason = late ? "the request took longer than its bound" : "cancelled";
        m_closed = true;
        WinHttpCloseHandle(m_request);
        m_request = nullptr;
        return;
      }
      m_cv.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  const RequestOptions& m_options;
  std::optional<Clock::time_point> m_deadline;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  HINTERNET m_request = nullptr;
  bool m_finished = false;
  std::atomic<bool> m_closed{false};
  const char* m_reason = "";
  std::thread m_thread;
};

std::string QueryHeader(HINTERNET request, DWORD query) {
  wchar_t buffer[128] = {};
  DWORD size = sizeof buffer;
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  return Narrow(std::wstring(buffer, size / sizeof(wchar_t)));
}

HINTERNET OpenSession(const RequestOptions& options) {
  const std::wstring agent = options.userAgent ? Wide(options.userAgent) : std::wstring();
  const wchar_t* agentText = options.userAgent ? agent.c_str() : nullptr;
  HINTERNET session = WinHttpOpen(agentText, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  // Windows before 8.1 (and some Wine versions) do not know the automatic form.
  if (!session && GetLastError() == ERROR_INVALID_PARAMETER)
    session = WinHttpOpen(agentText, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  return session;
}

// One request up to the reply's headers. Fills headers and reach; on failure
// the error. Returns the request handle (owned by the caller's Handle).
struct Exchange {
  Handle session;
  Handle connection;
  HINTERNET request = nullptr;  // closed by Close(), unless the watch or the CA check did
  CaCheck caCheck;
  Reach reach = Reach::NoServer;
  ReplyHeaders headers;
  std::string error;

  ~Exchange() {
    if (caCheck.store) CertCloseStore(caCheck.store, 0);
  }
};

bool Start(Exchange& x, const std::string& url, const RequestOptions& options, RequestWatch& watch) {
  x.session.h = OpenSession(options);
  if (!x.session.h) {
    x.reach = Reach::NoSession;
    x.error = "cannot open an internet session: " + ErrorText(GetLastError());
    return false;
  }
  const std::wstring wideUrl = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    x.error = "not an http or https URL";
    return false;
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  const int connectMs = static_cast<int>(options.connectTimeoutMs);
  const int stallMs = static_cast<int>(std::min<long>(options.stallSeconds, 24L * 3600) * 1000);
  WinHttpSetTimeouts(x.session.h, connectMs, connectMs, stallMs, stallMs);
  x.connection.h = WinHttpConnect(x.session.h, host.c_str(), parts.nPort, 0);
  if (!x.connection.h) {
    x.error = ErrorText(GetLastError());
    return false;
  }
  x.request = WinHttpOpenRequest(x.connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (!x.request) {
    x.error = ErrorText(GetLastError());
    return false;
  }
  DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_COOKIES |
              WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(x.request, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
  if (secure && !options.caFile.empty()) {
    x.caCheck.store = LoadCaStore(options.caFile, x.error);
    if (!x.caCheck.store) return false;
    x.caCheck.host = host;
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    WinHttpSetOption(x.request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&x.caCheck);
    WinHttpSetOption(x.request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    WinHttpSetStatusCallback(x.request, OnStatus, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
  }
  watch.Watch(x.request);
  if (!WinHttpSendRequest(x.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(x.request, nullptr)) {
    const DWORD code = GetLastError();
    if (x.caCheck.failed) {
      x.error = x.caCheck.error;
      x.request = nullptr;  // closed by the check
    } else if (watch.Closed()) {
      x.error = watch.Reason();
      x.request = nullptr;
    } else {
      x.error = ErrorText(code);
    }
    return false;
  }
  x.reach = Reach::Replied;
  x.headers.statusText = QueryHeader(x.request, WINHTTP_QUERY_STATUS_CODE);
  x.headers.contentLengthText = QueryHeader(x.request, WINHTTP_QUERY_CONTENT_LENGTH);
  return true;
}

void Close(Exchange& x, RequestWatch& watch) {
  watch.Finish();
  if (x.request && !watch.Closed()) WinHttpCloseHandle(x.request);
  x.request = nullptr;
}

// Reads up to `length` bytes of the body into `dest`: 0 at its end. False on
// an error (error set), also when the watch ended the request.
bool ReadSome(Exchange& x, RequestWatch& watch, uint8_t* dest, DWORD length, DWORD* got, std::string& error) {
  *got = 0;
  DWORD available = 0;
  if (!WinHttpQueryDataAvailable(x.request, &available)) {
    error = watch.Closed() ? watch.Reason() : ErrorText(GetLastError());
    return false;
  }
  if (available == 0) return true;
  if (!WinHttpReadData(x.request, dest, std::min(available, length), got)) {
    error = watch.Closed() ? watch.Reason() : ErrorText(GetLastError());
    return false;
  }
  return true;
}

}  // namespace

FileResult GetFile(const std::string& url, const RequestOptions& options, uint8_t* dest, uint32_t capacity,
                   FileSink& sink) {
  FileResult result;
  Exchange x;
  RequestWatch watch(options);
  if (!Start(x, url, options, watch)) {
    result.reach = x.reach;
    result.error = x.error;
    Close(x, watch);
    return result;
  }
  result.reach = Reach::Replied;
  if (sink.OnHeaders(x.headers)) {
    uint64_t position = 0;
    for (;;) {
      DWORD got = 0;
      std::string error;
      if (position < capacity) {
        if (!ReadSome(x, watch, dest + position, static_cast<DWORD>(capacity - position), &got, error)) {
          result.error = error;
          break;
        }
      } else {
        // The destination is full: one more byte tells whether the body was longer.
        uint8_t probe = 0;
        if (!ReadSome(x, watch, &probe, 1, &got, error)) {
          result.error = error;
          break;
        }
        if (got > 0) {
          result.truncated = true;
          position += got;
          sink.OnBodyBytes(got);
          break;
        }
      }
      if (got == 0) {
        result.endedCleanly = true;
        break;
      }
      position += got;
      sink.OnBodyBytes(got);
    }
    result.received = position;
  }
  Close(x, watch);
  return result;
}

TextResult GetText(const std::string& url, const RequestOptions& options, size_t maxBytes,
                   const std::function<bool(const ReplyHeaders&)>& accept) {
  TextResult result;
  Exchange x;
  RequestWatch watch(options);
  if (!Start(x, url, options, watch)) {
    result.reach = x.reach;
    result.error = x.error;
    Close(x, watch);
    return result;
  }
  result.reach = Reach::Replied;
  result.headers = x.headers;
  if (maxBytes > 0 && accept(x.headers)) {
    std::vector<uint8_t> body(maxBytes);
    size_t position = 0;
    while (position < maxBytes) {
      DWORD got = 0;
      std::string error;
      if (!ReadSome(x, watch, body.data() + position, static_cast<DWORD>(maxBytes - position), &got, error)) {
        result.error = error;
        break;
      }
      if (got == 0) break;
      position += got;
    }
    result.body.assign(reinterpret_cast<const char*>(body.data()), position);
  }
  Close(x, watch);
  return result;
}

}  // namespace http
