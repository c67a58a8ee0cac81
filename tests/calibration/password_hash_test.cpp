// The password hash must equal the caller's CityHash32 (version 1.1) bit for
// bit, or no password typed by a user would ever match. The values below come
// from an independent implementation of that function, one input per length
// branch (0-4 with bytes above 0x7F, 5-12, 13-24, longer, several 20-byte
// blocks).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "source/utilities/calibrationPassword.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

TEST(PasswordHash, MatchesTheCallersFunctionOnEveryLengthBranch) {
  struct Text {
    const char* text;
    uint32_t hash;
  } texts[] = {
      {"QEMB", 0x0642b76au},        {"abc", 0x2f635ec7u},
      {"password", 0x42b669a8u},    {"hello world", 0x19a7581au},
      {"\xf0", 0x343fc7abu},        {"\xf0\x81", 0xcee9dcd5u},
      {"\xff\xfe\xfd", 0x59cea0e9u}, {"\x80\x90\xa0\xb0", 0x4e79cc62u},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(vqzorvikkbd::cityHash32(reinterpret_cast<const uint8_t*>(t.text),
                                      static_cast<uint32_t>(std::strlen(t.text))),
              t.hash);
  }
  struct Length {
    uint32_t length;
    uint32_t hash;
  } lengths[] = {{0, 0xdc56d17au},  {1, 0x5b14b733u},   {3, 0x86f21699u},  {4, 0x75caf8a8u},
                 {5, 0x6aa7ff24u},  {8, 0x657bed3cu},   {12, 0x19471641u}, {13, 0x7b7b4285u},
                 {20, 0x989e0ca2u}, {24, 0xa3ae63c0u},  {25, 0x0443bd5bu}, {40, 0x3262f765u},
                 {64, 0x6ac6aaafu}, {100, 0x9c8623bfu}, {199, 0xa3e4325du}};
  const std::vector<uint8_t> bytes = pattern(200);
  for (const Length& l : lengths) {
    SCOPED_TRACE(l.length);
    EXPECT_EQ(vqzorvikkbd::cityHash32(bytes.data(), l.length), l.hash);
  }
}

}  // namespace
