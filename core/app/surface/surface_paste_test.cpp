#include "core/app/surface/surface_paste.h"

#include <gtest/gtest.h>

#include <string>

namespace corvath::app {
namespace {

bool referenceUnsafe(uint8_t b) {
  static const std::string unsafe("\x00\x03\x04\x05\x08\x0F\x11\x12\x13\x15\x16\x17\x1A\x1B\x1C\x7F", 16);
  return unsafe.find(static_cast<char>(b)) != std::string::npos;
}

TEST(Paste, EveryByteAtEveryPlaceOfABlock) {
  // The block test must agree with the byte list wherever the byte sits: in a block, at its
  // edges, or in the tail after the last whole block.
  for (size_t len : {1u, 63u, 64u, 65u, 130u}) {
    for (size_t pos : {size_t{0}, len / 2, len - 1}) {
      for (int b = 0; b < 256; ++b) {
        std::string text(len, 'a');
        text[pos] = static_cast<char>(b);
        ASSERT_EQ(hasUnsafePasteByte(text), referenceUnsafe(static_cast<uint8_t>(b)))
            << "byte " << b << " at " << pos << " of " << len;
      }
    }
  }
}

TEST(Paste, UnsafeRule) {
  struct Case {
    std::string text;
    bool line_breaks_safe;
    bool unsafe;
  };
  const Case cases[] = {
      {"ls", false, false},
      {"ls\n", false, true},
      {"ls\r", false, true},
      {"ls\n", true, false},
      // The end marker is never safe, and a text of 5 bytes cannot hold it.
      {"a\x1b[201~b", true, true},
      {"\x1b[201", true, false},
      {std::string(60, 'x') + "\x1b[201~", true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(isUnsafePaste(c.text, c.line_breaks_safe), c.unsafe) << c.text;
}

TEST(Paste, EncodingReplacesControlsAndLineFeeds) {
  std::string plain("a\nb\x03\t\r\x7f");
  EncodedPaste p = encodePaste({plain.data(), plain.size()}, false);
  EXPECT_EQ(p.prefix, "");
  EXPECT_EQ(p.body, "a\rb \t\r ");
  EXPECT_EQ(p.suffix, "");
  std::string bracketed("a\nb\x1b[201~");
  p = encodePaste({bracketed.data(), bracketed.size()}, true);
  EXPECT_EQ(p.prefix, "\x1b[200~");
  EXPECT_EQ(p.body, "a\nb [201~");
  EXPECT_EQ(p.suffix, "\x1b[201~");
}

}  // namespace
}  // namespace corvath::app
