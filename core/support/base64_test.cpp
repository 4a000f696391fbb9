/*
 * Short tables pin the length bound and what the decoder accepts or refuses, while two further
 * tests encode known bytes themselves and expect them back. Each decode into a separate buffer
 * sizes it with simd_base64_max_length first, so the bound is exercised along with the decoder.
 * The last test uses 400 characters, enough for the 32-character runs, and also decodes in place.
 */
#include "core/support/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The spare byte keeps the buffer non-empty when the bound is 0, as for "Q". Failure and an empty
// result both return an empty string; only n tells them apart.
std::string decode(const std::string& in, ptrdiff_t* n) {
  std::vector<uint8_t> out(simd_base64_max_length(in.data(), in.size()) + 1);
  *n = simd_base64_decode(in.data(), in.size(), out.data());
  return *n < 0 ? std::string() : std::string(out.begin(), out.begin() + *n);
}

// The bound does not judge validity: "Q" gives 0 although decoding refuses it.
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

// "QUJD=" fails because 4 characters and 1 pad make 5, not a multiple of four; "Q===" has more
// than two pads.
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
  // Steps of 37 leave remainders 0, 1 and 2 modulo 3 in turn, so the encodings end with no "=",
  // two, then one.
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

// Long inputs take the wide path: every byte value is checked by it as the byte loop checks it,
// white space anywhere and decoding in place give the same bytes, and the output never needs
// more room than the maximum length.
TEST(Base64, WideRunsMatchTheByteLoop) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw;
  // 300 is a multiple of three, so raw[i + 2] below stays in range and enc needs no padding.
  for (int i = 0; i < 300; ++i) raw.push_back(static_cast<char>(i * 7 + i / 3));
  std::string enc;
  for (size_t i = 0; i < raw.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<uint8_t>(raw[i])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(raw[i + 1])) << 8 |
                       static_cast<uint8_t>(raw[i + 2]);
    for (int s : {18, 12, 6, 0}) enc.push_back(alphabet[(v >> s) & 63]);
  }
  auto exact = [](const std::string& in, ptrdiff_t& n) {
    std::vector<uint8_t> out(simd_base64_max_length(in.data(), in.size()));
    n = simd_base64_decode(in.data(), in.size(), out.data());
    return n < 0 ? std::string() : std::string(out.begin(), out.begin() + n);
  };
  ptrdiff_t n = 0;
  EXPECT_EQ(exact(enc, n), raw);
  std::string in_place = enc;
  n = simd_base64_decode(in_place.data(), in_place.size(), reinterpret_cast<uint8_t*>(in_place.data()));
  // The clamp turns a failed decode's -1 into an empty string instead of a huge count.
  EXPECT_EQ(in_place.substr(0, static_cast<size_t>(std::max<ptrdiff_t>(n, 0))), raw);
  // Positions sit at the edges and inside of 32-character runs; 400 - 70 = 330 falls in the run at
  // 320, the last one the wide loop can take.
  for (size_t at : {size_t{0}, size_t{13}, size_t{31}, size_t{32}, size_t{100}, enc.size() - 70}) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      // White space is dropped and "=" counts as padding, so neither fits the two outcomes checked
      // below.
      if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
      std::string bad = enc;
      bad[at] = c;
      exact(bad, n);
      if (alphabet.find(c) != std::string::npos)
        EXPECT_EQ(n, static_cast<ptrdiff_t>(raw.size())) << at << " " << b;
      else
        EXPECT_EQ(n, -1) << at << " " << b;
    }
    std::string spaced = enc;
    spaced.insert(at, " \n");
    EXPECT_EQ(exact(spaced, n), raw) << at;
  }
}

}  // namespace
