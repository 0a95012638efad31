// The release date in the configuration server's reply: the input is the body
// as read (at most 100 bytes are read, but the extraction must hold for any
// text). The date is the characters at offsets 26 to 35, cut at a NUL or at
// the end of the reply.
#include <cstdint>
#include <string>

#include "format/ReleaseDate.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const std::string date = ExtractReleaseDate(reply);
  std::string expected = reply.size() > 26 ? reply.substr(26, 10) : std::string();
  expected = expected.substr(0, expected.find('\0'));
  FUZZ_CHECK(date == expected);
  FUZZ_CHECK(date.size() <= 10);
  FUZZ_CHECK(ExtractReleaseDate(reply.substr(0, kReleaseReplyLimit)) == date);
  return 0;
}
