/*
 * Checks the visible encoding, number parsing and buffer helpers against tables of inputs and
 * exact results. The log-line cases also decode each encoded text, so encoder and decoder are held
 * to each other. A text from stravis is freed by the test that asked for it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/base/compat.h"

namespace {

// What a paste shows of control bytes: an escape cannot reach the pane's program as one.
TEST(Compat, VisSafeNoSlashShowsControlBytesAsCarets) {
  // Under these flags 0x9b takes the longest form, four bytes: M- for the high bit, then ^[ for
  // the remaining 0x1b.
  const int flags = VIS_SAFE | VIS_NOSLASH;
  struct {
    const char *in, *out;
  } cases[] = {
      {"\033[31mred", "^[[31mred"},
      {"a\\b\tc\r\a\b", "a\\b\tc\r\a\b"},
      {"\x01\177", "^A^?"},
      {"\x9b", "M-^["},
  };
  for (const auto &c : cases) {
    char *out;
    ASSERT_EQ(stravis(&out, c.in, flags), (int)strlen(c.out)) << c.in;
    EXPECT_STREQ(out, c.out);
    free(out);
  }
}

TEST(Compat, VisEncodingForLogLines) {
  const int flags = VIS_OCTAL | VIS_CSTYLE | VIS_TAB | VIS_NL;
  struct {
    const char *in, *out;
  } cases[] = {
      {"plain ASCII ~!", "plain ASCII ~!"},
      {"a\\b", "a\\\\b"},
      {"\t\n\r\a\b\v\f", "\\t\\n\\r\\a\\b\\v\\f"},
      {"\033[1m", "\\033[1m"},
      {"\177\x01", "\\177\\001"},
      {"\xc3\xa9", "\\303\\251"},
      {"say \"hi\"", "say \"hi\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    char *out;
    ASSERT_EQ(stravis(&out, c.in, flags), (int)strlen(c.out));
    EXPECT_STREQ(out, c.out);
    // Decoding gives the original bytes back.
    std::string decoded(strlen(out) + 1, '\0');
    // The buffer is sized from the encoded text, since decoding does not lengthen it.
    ASSERT_EQ(strunvis(decoded.data(), out), (int)strlen(c.in));
    EXPECT_STREQ(decoded.c_str(), c.in);
    free(out);
  }
  char *out;
  stravis(&out, "say \"hi\"", flags | VIS_DQ);
  EXPECT_STREQ(out, "say \\\"hi\\\"");
  free(out);
  char buf[16];
  EXPECT_EQ(strunvis(buf, "bad\\q"), -1);
}

// A failed conversion yields 0, so only the error text separates it from a real 0.
TEST(Compat, Strtonum) {
  struct {
    const char *in;
    long long min, max, value;
    const char *err;
  } cases[] = {
      {"10", 0, 100, 10, nullptr},
      {"-1", 0, 100, 0, "too small"},
      {"101", 0, 100, 0, "too large"},
      {"abc", 0, 100, 0, "invalid"},
      {"", 0, 100, 0, "invalid"},
      {"12x", 0, 100, 0, "invalid"},
      {"99999999999999999999", 0, 100, 0, "too large"},
      {"-99999999999999999999", 0, 100, 0, "too small"},
      {"4294967295", 0, 4294967295LL, 4294967295LL, nullptr},
      {"5", 10, 1, 0, "invalid"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    // Starts non-null, so the null check proves that success clears the error pointer.
    const char *err = "unset";
    EXPECT_EQ(strtonum(c.in, c.min, c.max, &err), c.value);
    if (c.err == nullptr) {
      EXPECT_EQ(err, nullptr);
    } else {
      EXPECT_STREQ(err, c.err);
    }
  }
}

TEST(Compat, RecallocarrayZeroesTheNewPart) {
  auto *p = static_cast<unsigned char *>(recallocarray(nullptr, 0, 4, 1));
  // Fills the old part with 0xff so that kept bytes and freshly zeroed ones can be told apart.
  memset(p, 0xff, 4);
  p = static_cast<unsigned char *>(recallocarray(p, 4, 8, 1));
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(p[i], 0xff);
  for (int i = 4; i < 8; i++)
    EXPECT_EQ(p[i], 0);
  free(p);

  char small[4];
  EXPECT_EQ(strlcpy(small, "abcdef", sizeof small), 6u);
  EXPECT_STREQ(small, "abc");
  // Three characters are there and one is to be added, so the result is 3 + 1 = 4 although no room
  // is left.
  EXPECT_EQ(strlcat(small, "x", sizeof small), 4u);
  EXPECT_STREQ(small, "abc");
  EXPECT_NE(getptmfd(), -1);
}

}  // namespace
