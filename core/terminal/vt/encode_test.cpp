/*
 * Checks the exact text that the decimal, cursor position and CSI log encoders produce, and what
 * they report when the output does not fit. The table-driven cases write into a string and compare
 * all of it, while the full-buffer tests use a FixedBufferWriter of a chosen size. OwnedCsi
 * supplies the storage that a Parser::Csi borrows, so CSI cases can be built without running the
 * parser.
 */
#include "core/terminal/vt/encode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/terminal/vt/parser.h"

namespace corvath {
namespace {

// The values sit around the two-digit steps: 99 is one pair, 100 is the pair 00 plus a single
// digit, and 101 must keep the zero of its pair. UINT64_MAX has 20 digits and fills the local
// buffer of writeDecimal exactly.
TEST(Encode, WritesDecimalNumbers) {
  struct {
    uint64_t value;
    const char* want;
  } cases[] = {
      {0, "0"},         {7, "7"},         {10, "10"},       {42, "42"},
      {99, "99"},       {100, "100"},     {101, "101"},     {909, "909"},
      {1000, "1000"},   {12345, "12345"}, {65535, "65535"}, {1000000, "1000000"},
      {UINT64_MAX, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    std::string out;
    StringWriter w(out);
    EXPECT_TRUE(writeDecimal(w, c.value));
    EXPECT_EQ(out, c.want);
  }
}

TEST(Encode, CursorPositionSequences) {
  struct {
    uint16_t row, col;
    const char* want;
  } cases[] = {
      {1, 1, "\x1b[1;1H"},
      {65535, 80, "\x1b[65535;80H"},
      {0, 0, "\x1b[0;0H"},  // written unchanged: the caller passes one-based values
      {10, 100, "\x1b[10;100H"},
      {999, 1000, "\x1b[999;1000H"},
  };
  for (const auto& c : cases) {
    std::string out;
    StringWriter w(out);
    EXPECT_TRUE(encodeCursorPosition(w, c.row, c.col));
    EXPECT_EQ(out, c.want);
  }
}

TEST(Encode, CursorPositionReportsAFullBuffer) {
  // 123 and 456 need 10 bytes: ESC, the bracket, six digits, the semicolon and H.
  std::array<char, 8> buf{};
  FixedBufferWriter w(buf);
  EXPECT_FALSE(encodeCursorPosition(w, 123, 456));
  EXPECT_EQ(w.error(), FixedBufferWriter::Error::NoSpaceLeft);
  // With 4567 the sequence is 11 bytes, so a buffer with no byte to spare must still succeed.
  std::array<char, 11> exact{};
  FixedBufferWriter fits(exact);
  EXPECT_TRUE(encodeCursorPosition(fits, 123, 4567));
  EXPECT_EQ(fits.written(), "\x1b[123;4567H");
}

struct OwnedCsi {
  std::string intermediates;
  std::vector<uint16_t> params;
  uint32_t sep;
  char final;
  // The result points into this object's string and vector, so it must not outlive them or be used
  // after they change.
  Parser::Csi view() const {
    return {{reinterpret_cast<const uint8_t*>(intermediates.data()), intermediates.size()},
            params,
            sep,
            static_cast<uint8_t>(final)};
  }
};

// The intermediates are written between two fixed spaces, so an empty set leaves a double space
// before the brace.
TEST(Encode, CsiLogForm) {
  struct {
    OwnedCsi csi;
    const char* want;
  } cases[] = {
      {{"?", {1, 2}, 0, 'h'}, "ESC [ ? { 1, 2 } h"},
      {{"", {38, 5, 196}, 0, 'm'}, "ESC [  { 38, 5, 196 } m"},
      {{"", {38, 5, 196}, 0b11, 'm'}, "ESC [  { 38, 5, 196 } m"},  // colons print like semicolons
      {{"", {}, 0, 'm'}, "ESC [  {  } m"},
      {{">", {}, 0, 'c'}, "ESC [ > {  } c"},
      {{"?$", {2026}, 0, 'p'}, "ESC [ ?$ { 2026 } p"},
      {{"!!!!", {0, 65535}, 0, 'p'}, "ESC [ !!!! { 0, 65535 } p"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.csi.view().formatted(), c.want);
  }
}

TEST(Encode, CsiLogFormStopsAtAFullBuffer) {
  OwnedCsi csi{"?", {1049}, 0, 'h'};
  const std::string whole = csi.view().formatted();
  // Tries each capacity below the full length, zero included, so the failure falls in every piece
  // of the output in turn.
  for (size_t n = 0; n < whole.size(); ++n) {
    std::vector<char> buf(n);
    FixedBufferWriter w(buf);
    EXPECT_FALSE(csi.view().format(w)) << n;
    EXPECT_EQ(w.error(), FixedBufferWriter::Error::NoSpaceLeft);
    EXPECT_EQ(whole.substr(0, w.written().size()), w.written());  // a prefix, never garbage
  }
  std::vector<char> buf(whole.size());
  FixedBufferWriter w(buf);
  EXPECT_TRUE(csi.view().format(w));
  EXPECT_EQ(w.written(), whole);
}

}  // namespace
}  // namespace corvath
