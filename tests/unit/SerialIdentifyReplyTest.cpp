// The identification reply parse and the model-name rules, on sample chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/IdentifyReply.h"

namespace {

IdentifyReply Parse(const std::string& chunk) { return ParseIdentifyReply(chunk.data(), chunk.size()); }

std::string ModelAfterRules(const std::string& chunk) {
  IdentifyReply r = Parse(chunk);
  ApplyModelNameRules(r.modelName);
  return TextOf(r.modelName, DetectorModelSize);
}

struct ModelCase {
  std::string chunk;
  std::string model;
};

TEST(SerialIdentifyReply, ModelNameTable) {
  const ModelCase cases[] = {
      {std::string("BOOTLOADER Korvex Quill\0\r\n", 26), "KorvexQuill"},
      {std::string("BOOTLOADER Korvex Arc\0", 22), "KorvexArc"},
      {std::string("BOOTLOADER KorvexArc\0", 21), "KorvexArc"},
      {std::string("BOOTLOADER KorvexQuillX\0", 24), "KorvexQuillX"},
      {std::string("BOOTLOADER Korvex Quilt\0", 24), "KorvexQuill"},  // first 11 bytes decide
      {std::string("BOOTLOADER KorvexSolT\0", 22), "KorvexSolT"},
      {std::string("BOOTLOADER Olvanta\0", 19), "KorvexQuill"},   // not "Korvex": Quill
      {"BOOTLOADER", "KorvexQuill"},                              // nothing follows
      {std::string("BOOTLOADER:\0", 12), "KorvexQuill"},          // empty name
      {"BOOTLOADER KorvexSolRay Extra Long", "KorvexSolRay Ex"},  // cut at 15 bytes
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Parse(c.chunk).identified) << c.chunk;
    EXPECT_EQ(ModelAfterRules(c.chunk), c.model) << c.chunk;
  }
}

TEST(SerialIdentifyReply, FifteenByteNameFillsTheBufferWithoutTerminator) {
  IdentifyReply r = Parse("BOOTLOADER KorvexSolRay Extra");
  EXPECT_EQ(0, std::memcmp(r.modelName, "KorvexSolRay Ex", 15));
}

TEST(SerialIdentifyReply, LastBootlDecides) {
  EXPECT_FALSE(Parse(std::string("BOOTLOADER x\0 BOOTLEG", 20)).identified);
  EXPECT_TRUE(Parse("BOOTLEG BOOTLOADER Korvex Arc").identified);
  EXPECT_FALSE(Parse("hello").identified);
  EXPECT_FALSE(Parse("").identified);
}

struct SerialCase {
  std::string chunk;
  std::optional<std::string> serial;
};

TEST(SerialIdentifyReply, SerialNumberTable) {
  const SerialCase cases[] = {
      {"BOOTLOADER Korvex Arc 12345 / Model", "12345"},
      {"12345 / Model", "12345"},      // q = 8: the smallest that counts
      {"2345 / Model", std::nullopt},  // q = 7
      {"Model", std::nullopt},         // q = 0
      {"BOOTLOADER x 12a45 / Model", std::nullopt},
      {"11111 / Model 22222 / Model", "22222"},  // the last "Model" decides
      {"BOOTLOADER Korvex Arc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.chunk).serial, c.serial) << c.chunk;
}

}  // namespace
