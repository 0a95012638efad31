// SHA-256: the standard test vectors, and messages given in pieces that must
// hash as the whole message does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Sha256.h"

namespace {

using platform::Sha256;
using platform::Sha256Hex;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Sha256, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
       "mnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20) + " (" + std::to_string(c.message.size()) + " bytes)");
    EXPECT_EQ(Sha256Hex(Bytes(c.message), c.message.size()), c.digest);
  }
}

TEST(Sha256, MillionAInPieces) {
  const std::string thousand(1000, 'a');
  Sha256 h;
  for (int i = 0; i < 1000; ++i) h.Update(Bytes(thousand), thousand.size());
  EXPECT_EQ(h.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A 200-byte message cut in two, and in three, at every offset around the
// first two block boundaries (64 and 128), where the buffered part of a block
// and the padding meet.
TEST(Sha256, PiecesHashAsTheWhole) {
  std::vector<uint8_t> message(200);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string whole = "2c7e18c942ef065b526a2d4e5546283749cd3ddfb51d8fc71f42717363685f46";
  ASSERT_EQ(Sha256Hex(message.data(), message.size()), whole);

  std::vector<size_t> cuts;
  for (size_t cut = 0; cut <= 8; ++cut) cuts.push_back(cut);
  for (size_t cut = 52; cut <= 76; ++cut) cuts.push_back(cut);
  for (size_t cut = 116; cut <= 140; ++cut) cuts.push_back(cut);
  for (size_t cut = 192; cut <= 200; ++cut) cuts.push_back(cut);
  for (size_t first : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(first));
    Sha256 two;
    two.Update(message.data(), first);
    two.Update(message.data() + first, message.size() - first);
    EXPECT_EQ(two.HexDigest(), whole);
    for (size_t second : cuts) {
      if (second < first) continue;
      SCOPED_TRACE("and at " + std::to_string(second));
      Sha256 three;
      three.Update(message.data(), first);
      three.Update(message.data() + first, second - first);
      three.Update(message.data() + second, message.size() - second);
      EXPECT_EQ(three.HexDigest(), whole);
    }
  }
}

// Lengths around the 56 bytes a block leaves for the message before its
// length field (the padding takes one block or two), given byte by byte with
// a digest read after each byte: reading it leaves the message going on.
TEST(Sha256, ByteByByteAcrossThePaddingEdge) {
  const std::pair<size_t, const char*> known[] = {
      {55, "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {56, "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {63, "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
      {64, "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {119, "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
      {120, "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
  };
  const std::vector<uint8_t> message(130, 'x');
  Sha256 h;
  std::string previous;
  for (size_t n = 0; n <= message.size(); ++n) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    const std::string got = h.HexDigest();
    EXPECT_EQ(got, Sha256Hex(message.data(), n));
    EXPECT_NE(got, previous);
    for (const auto& [size, digest] : known) {
      if (size == n) {
        EXPECT_EQ(got, digest);
      }
    }
    previous = got;
    if (n < message.size()) h.Update(&message[n], 1);
  }
}

}  // namespace
