// HTTP GET requests for the update client: one request, one session, nothing
// sent but the URL, nothing cached. Redirects are followed (at most
// kMaxRedirects, never from https to http); every check applies to the final
// reply and to the certificate of the host finally reached. The raw status and Content-Length texts are
// handed over as soon as the headers are in; their conversion is the caller's.
// A file body is streamed into a fixed destination that is never overrun; a body
// longer than the destination ends the transfer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::http {

constexpr int kMaxRedirects = 5;

struct RequestOptions {
  const char* userAgent = nullptr;  // none when null
  std::string caFile;               // CA bundle for HTTPS; the system's when empty
  std::string proxy;                // http://host:port for every request; the system's proxy when empty
  long connectTimeoutMs = 10000;    // connection set-up, TLS included
  long stallSeconds = 30;           // give up when under 1 byte/s for this long
  long totalTimeoutMs = 0;          // whole request; 0: no bound beyond the stall
  std::function<bool()> cancelled;  // polled during the transfer; true aborts it
  // A reply redirected the request: its status and where to (the URL as it
  // will be asked, secrets and all: log it redacted). Called before the next
  // hop is asked.
  std::function<void(const std::string& status, const std::string& to)> redirected;
};

// How far a request got.
enum class Reach {
  NoSession,  // no session could be set up on this machine
  NoServer,   // the server could not be reached or gave no reply headers
  Replied,    // the headers came in (the body may have ended early)
};

struct ReplyHeaders {
  std::string statusText;         // the status code of the final reply (after redirects), as sent
  std::string contentLengthText;  // the Content-Length value; empty when absent
};

class FileSink {
 public:
  virtual ~FileSink() = default;
  // The headers are in; return true to read the body into the destination.
  virtual bool OnHeaders(const ReplyHeaders& headers) = 0;
  // n more body bytes have come (the last piece of a body that overran the
  // destination is counted whole, though only its part that fitted was kept).
  virtual void OnBodyBytes(uint32_t n) = 0;
};

struct FileResult {
  Reach reach = Reach::NoServer;
  uint64_t received = 0;      // body bytes that came
  bool truncated = false;     // the body passed the destination's capacity: the transfer was stopped there
  bool endedCleanly = false;  // the body ended as the reply framed it (no error, no cut)
  std::string error;          // the transport's own words when something failed
};

// Plain GET of url; the body goes to dest from its start, at most capacity bytes,
// and the transfer stops as soon as more than capacity bytes have come.
FileResult GetFile(const std::string& url, const RequestOptions& options, uint8_t* dest, uint32_t capacity,
                   FileSink& sink);

struct TextResult {
  Reach reach = Reach::NoServer;
  ReplyHeaders headers;
  std::string body;  // at most maxBytes, and only when the caller's accept() said so
  std::string error;
};

// Plain GET of url reading at most maxBytes of the body, only when accept(headers)
// is true; the rest of the reply is dropped with the connection.
TextResult GetText(const std::string& url, const RequestOptions& options, size_t maxBytes,
                   const std::function<bool(const ReplyHeaders&)>& accept);

}  // namespace platform::http
