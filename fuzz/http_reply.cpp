// An HTTP reply as libcurl hands it to the HTTP layer: header lines one by one
// (interim 1xx replies, the final status line, Content-Length, the blank line,
// trailers), then the body in pieces. The layer's own callbacks are driven
// directly, so its source is taken in here. Checked: the last final block's
// headers are the ones that count, their texts trimmed, and trailers change
// nothing; the body lands in a destination of exactly its capacity (a heap
// block, so an overrun is caught), is counted whole, and stops the transfer
// at the piece that passes the capacity; the text body stops at its bound. The header numbers are compared with the C
// library's conversion, saturated to 32 bits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "format/ReplyNumber.h"
#include "fuzz/FuzzCheck.h"
#include "platform/HttpCurl_posix.cpp"

namespace {

int32_t ReferenceNumber(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Blanks are cut from the front, line ends and blanks from the back.
bool Trimmed(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto end = [&](char c) { return blank(c) || c == '\r' || c == '\n'; };
  return s.empty() || (!blank(s.front()) && !end(s.back()));
}

class CountingSink : public platform::http::FileSink {
 public:
  bool OnHeaders(const platform::http::ReplyHeaders&) override { return true; }
  void OnBodyBytes(uint32_t n) override { counted += n; }
  uint64_t counted = 0;
};

// Feeds the header block line by line, as libcurl does, each line with its end.
void FeedHeaders(platform::http::HeaderReader& reader, const std::string& block) {
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    end = end == std::string::npos ? block.size() : end + 1;
    std::string line = block.substr(start, end - start);
    FUZZ_CHECK(platform::http::OnHeaderLine(line.data(), 1, line.size(), &reader) == line.size());
    start = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string headerBlock = in.ConsumeRandomLengthString(1024);
  const uint32_t capacity = in.ConsumeIntegralInRange<uint32_t>(0, 600);
  const size_t textLimit = in.ConsumeIntegralInRange<size_t>(1, 150);
  const std::string loose = in.ConsumeRandomLengthString(40);
  FUZZ_CHECK(ParseHeaderNumber(loose) == ReferenceNumber(loose));
  std::vector<std::string> pieces;
  while (in.remaining_bytes() > 0) pieces.push_back(in.ConsumeRandomLengthString(300));

  // Every final block is handed on; the one that counts is the last.
  int reports = 0;
  platform::http::ReplyHeaders headers;
  platform::http::HeaderReader reader;
  reader.onComplete = [&](const platform::http::ReplyHeaders& h) {
    ++reports;
    headers = h;
    return ParseHeaderNumber(h.statusText) == 200;
  };
  FeedHeaders(reader, headerBlock);
  if (reader.delivered) {
    FUZZ_CHECK(reports >= 1);
    FUZZ_CHECK(headers.statusText == reader.current.statusText &&
               headers.contentLengthText == reader.current.contentLengthText);
    FUZZ_CHECK(Trimmed(headers.contentLengthText) && headers.statusText.find(' ') == std::string::npos);
    FUZZ_CHECK(headers.statusText.empty() || headers.statusText[0] != '1');
    FUZZ_CHECK(ParseHeaderNumber(headers.statusText) == ReferenceNumber(headers.statusText));
    FUZZ_CHECK(ParseHeaderNumber(headers.contentLengthText) == ReferenceNumber(headers.contentLengthText));
    FUZZ_CHECK(reader.readBody == (ParseHeaderNumber(headers.statusText) == 200));
  } else {
    FUZZ_CHECK(!reader.readBody);
  }
  const bool wanted = reader.readBody;

  // The body into a file destination: every piece is taken while the body
  // fits; the piece that passes the capacity stops the transfer (libcurl
  // calls no more after that).
  std::unique_ptr<uint8_t[]> dest(new uint8_t[capacity]);
  CountingSink sink;
  platform::http::FileTarget file{&reader, &sink, dest.get(), capacity};
  std::string body;
  for (std::string& piece : pieces) {
    const size_t taken = platform::http::OnFileBody(piece.data(), 1, piece.size(), &file);
    if (!wanted) {
      FUZZ_CHECK(taken == CURL_WRITEFUNC_ERROR && file.position == 0);
      break;
    }
    body += piece;
    const bool fits = body.size() <= capacity;
    FUZZ_CHECK(taken == (fits ? piece.size() : CURL_WRITEFUNC_ERROR));
    FUZZ_CHECK(file.truncated == !fits);
    if (!fits) break;
  }
  if (wanted) {
    FUZZ_CHECK(file.position == body.size() && sink.counted == body.size());
    const size_t kept = std::min<size_t>(body.size(), capacity);
    FUZZ_CHECK(kept == 0 || std::memcmp(dest.get(), body.data(), kept) == 0);
  }

  // Header lines after the body has begun are trailers: nothing changes.
  if (!pieces.empty()) {
    const int before = reports;
    std::string trailer = "HTTP/1.1 500 Trailer\r\n";
    platform::http::OnHeaderLine(trailer.data(), 1, trailer.size(), &reader);
    trailer = "\r\n";
    platform::http::OnHeaderLine(trailer.data(), 1, trailer.size(), &reader);
    FUZZ_CHECK(reports == before && reader.readBody == wanted);
  }

  // The same body as a text of at most textLimit bytes: read until the bound.
  std::string text;
  platform::http::TextTarget textTarget{&reader, &text, textLimit};
  std::string textBody;
  for (std::string& piece : pieces) {
    const size_t taken = platform::http::OnTextBody(piece.data(), 1, piece.size(), &textTarget);
    if (!wanted) {
      FUZZ_CHECK(taken == CURL_WRITEFUNC_ERROR && text.empty());
      break;
    }
    textBody += piece;
    const bool open = textBody.size() < textLimit;
    FUZZ_CHECK(taken == (open ? piece.size() : CURL_WRITEFUNC_ERROR));
    if (!open) break;
  }
  if (wanted) FUZZ_CHECK(text == textBody.substr(0, std::min(textBody.size(), textLimit)));
  return 0;
}
