#include "core/support/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string decode(const std::string& in, ptrdiff_t* n) {
  std::vector<uint8_t> out(simd_base64_max_length(in.data(), in.size()) + 1);
  *n = simd_base64_decode(in.data(), in.size(), out.data());
  return *n < 0 ? std::string() : std::string(out.begin(), out.begin() + *n);
}

TEST(Base64, MaxLength) {
  struct {
    const char* in;
    size_t want;
  } cases[] = {{"", 0}, {"QQ==", 1}, {"QUJD", 3}, {"QUI", 2}, {"QUJDRA", 4}, {"Q", 0},
               {"QUJDRA==", 4}, {"QUJ=", 2}};
  for (auto& c : cases) {
    EXPECT_EQ(simd_base64_max_length(c.in, std::char_traits<char>::length(c.in)), c.want) << c.in;
  }
}

TEST(Base64, DecodesValidInput) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"QUJD", "ABC"},          {"QQ==", "A"},        {"QUI=", "AB"},
      {"QQ", "A"},              {"QUI", "AB"},        {"", ""},
      {"QU JD\n", "ABC"},       {"QUJD\r\nREVG", "ABCDEF"},
      {"aGVsbG8gd29ybGQ=", "hello world"},
  };
  for (auto& c : cases) {
    ptrdiff_t n;
    std::string got = decode(c.in, &n);
    EXPECT_EQ(n, static_cast<ptrdiff_t>(std::string(c.want).size())) << c.in;
    EXPECT_EQ(got, c.want) << c.in;
  }
}

TEST(Base64, RejectsMalformedInput) {
  for (const char* in : {"Q", "QUJDR", "QU=D", "QUJD=", "Q===", "QUJ*", "QQ=", "QUJD====",
                         "QQ==QQ=="}) {
    ptrdiff_t n;
    decode(in, &n);
    EXPECT_EQ(n, -1) << in;
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw;
  for (int i = 0; i < 256; ++i) raw.push_back(static_cast<char>(i));
  for (size_t len = 0; len <= raw.size(); len += 37) {
    std::string enc;
    for (size_t i = 0; i < len; i += 3) {
      uint32_t v = static_cast<uint8_t>(raw[i]) << 16;
      size_t rem = len - i;
      if (rem > 1) v |= static_cast<uint8_t>(raw[i + 1]) << 8;
      if (rem > 2) v |= static_cast<uint8_t>(raw[i + 2]);
      enc.push_back(alphabet[(v >> 18) & 63]);
      enc.push_back(alphabet[(v >> 12) & 63]);
      enc.push_back(rem > 1 ? alphabet[(v >> 6) & 63] : '=');
      enc.push_back(rem > 2 ? alphabet[v & 63] : '=');
    }
    ptrdiff_t n;
    EXPECT_EQ(decode(enc, &n), raw.substr(0, len));
  }
}

}  // namespace
