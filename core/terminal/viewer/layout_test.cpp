/*
 * Runs layout strings through `Layout::parseWithChecksum` and compares the trees and error codes
 * that come back. The first two tests write the four digits out, so the checksum itself is tested
 * against fixed values. The other three build a body and let `withSum` put the computed sum in
 * front, so that an error there comes from the body and not from the digits. `parsed` is the
 * common step that makes the call and hands back the tree when a test wants it.
 */
#include "core/terminal/viewer/layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace corvath::viewer {
namespace {

// The text with its checksum in front, as the multiplexer prints it.
std::string withSum(const std::string& body) {
  // "%04x" pads with zeros, so a sum of 0x20a becomes "020a"; the parser expects the comma at the
  // fifth byte.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", layoutChecksum(body));
  return std::string(digits) + "," + body;
}

LayoutError parsed(const std::string& text, Layout* out = nullptr) {
  Layout l;
  const LayoutError e = Layout::parseWithChecksum(text, l);
  // Runs on failure too: the caller's tree is then replaced by a default one, since a failed parse
  // leaves `l` untouched.
  if (out) *out = std::move(l);
  return e;
}

TEST(Layout, ParsesTheExampleLayouts) {
  Layout l;
  ASSERT_EQ(parsed("b25e,80x24,0,0,1", &l), LayoutError::none);
  EXPECT_EQ(l.kind, Layout::Kind::pane);
  EXPECT_EQ(l.width, 80u);
  EXPECT_EQ(l.height, 24u);
  EXPECT_EQ(l.x, 0u);
  EXPECT_EQ(l.pane_id, 1u);

  ASSERT_EQ(parsed("020a,80x24,0,0{40x24,0,0,1,39x24,41,0,2}", &l), LayoutError::none);
  EXPECT_EQ(l.kind, Layout::Kind::horizontal);
  ASSERT_EQ(l.children.size(), 2u);
  EXPECT_EQ(l.children[0].pane_id, 1u);
  EXPECT_EQ(l.children[1].pane_id, 2u);
  // The left pane covers columns 0 to 39 and the right one 41 to 79, so the widths add up to 79
  // and column 40 belongs to neither.
  EXPECT_EQ(l.children[1].x, 41u);
  EXPECT_EQ(l.children[1].width, 39u);

  ASSERT_EQ(parsed("419a,80x24,0,0[80x12,0,0,1,80x11,0,13,2]", &l), LayoutError::none);
  EXPECT_EQ(l.kind, Layout::Kind::vertical);
  ASSERT_EQ(l.children.size(), 2u);
  EXPECT_EQ(l.children[1].y, 13u);
  EXPECT_EQ(l.children[1].pane_id, 2u);
}

TEST(Layout, ChecksumAndFrameErrors) {
  // The comma is checked before the digits, so "b25e;" is a syntax error although its sum is
  // right. Upper-case digits of the right value are a mismatch.
  const struct {
    const char* text;
    LayoutError want;
  } cases[] = {
      {"B25E,80x24,0,0,1", LayoutError::ChecksumMismatch},
      {"b25f,80x24,0,0,1", LayoutError::ChecksumMismatch},
      {"020A,80x24,0,0{40x24,0,0,1,39x24,41,0,2}", LayoutError::ChecksumMismatch},
      {"b25e", LayoutError::SyntaxError},
      {"b25e;80x24,0,0,1", LayoutError::SyntaxError},
      {"", LayoutError::SyntaxError},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
}

TEST(Layout, BodyErrorsAndAcceptedForms) {
  // "8,0x24" fails because the width runs up to the "x" and "8,0" is no number. The two long ids
  // are the largest 64-bit value and one more. "+80x2_4,-0,0,1" reads as 80x24 at 0,0.
  const struct {
    const char* body;
    LayoutError want;
  } cases[] = {
      {"80x24,0,0,1 ", LayoutError::SyntaxError},  // the node ends before the text
      {"0x24,0,0,1", LayoutError::SyntaxError},
      {"80x0,0,0,1", LayoutError::SyntaxError},
      {"80x24,0,0{40x0,0,0,1}", LayoutError::SyntaxError},
      {"80x24,0,0{40x24,0,0,1]", LayoutError::SyntaxError},
      {"80x24,0,0{}", LayoutError::SyntaxError},
      {"80x24,0,0{40x24,0,0,1", LayoutError::SyntaxError},
      {"80x24,0,0{40x24,0,0,1,", LayoutError::SyntaxError},
      {"80x24,0,0,1a", LayoutError::SyntaxError},
      {"80x24,0,0,", LayoutError::SyntaxError},
      {"8,0x24,0,0,1", LayoutError::SyntaxError},
      {"80x24,0,0,18446744073709551616", LayoutError::SyntaxError},
      {"80x24,0,0,_1", LayoutError::SyntaxError},
      {"80x24,0,0,-1", LayoutError::SyntaxError},
      {"80x24,0,0", LayoutError::SyntaxError},
      {"80x24,0,0,0", LayoutError::none},  // offsets and ids may be 0
      {"80x24,0,0,18446744073709551615", LayoutError::none},
      {"+80x2_4,-0,0,1", LayoutError::none},
      {"80x24,0,0{80x24,0,0,1}", LayoutError::none},  // one child stays a list
      {"80x24,0,0[80x24,0,0,1]", LayoutError::none},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(withSum(c.body)), c.want) << c.body;
}

TEST(Layout, EveryTruncatedPrefixFails) {
  // The body has to be a list: a lone pane cut from id 12 to id 1 would still be a complete node.
  const std::string body = "80x24,0,0{40x24,0,0[40x12,0,0,1,40x11,0,13,3],39x24,41,0,2}";
  ASSERT_EQ(parsed(withSum(body)), LayoutError::none);
  for (size_t n = 0; n < body.size(); ++n) {
    const std::string prefix = body.substr(0, n);
    const LayoutError e = parsed(withSum(prefix));
    // A prefix that ends inside the last pane id of a list is still missing its closer.
    EXPECT_EQ(e, LayoutError::SyntaxError) << prefix;
  }
}

TEST(Layout, NestingParsesToItsDepthAndIsBounded) {
  // Rows and columns alternate from the outside in: two levels give
  // "10x10,0,0{10x10,0,0[10x10,0,0,7]}". The closers are written in reverse so that each one
  // matches its opener.
  auto nested = [](size_t levels) {
    std::string s;
    for (size_t i = 0; i < levels; ++i) s += (i % 2 ? "10x10,0,0[" : "10x10,0,0{");
    s += "10x10,0,0,7";
    for (size_t i = levels; i-- > 0;) s += (i % 2 ? "]" : "}");
    return s;
  };
  Layout l;
  // The innermost pane is parsed at a depth of exactly `kMaxDepth`, the last one allowed.
  ASSERT_EQ(parsed(withSum(nested(Layout::kMaxDepth)), &l), LayoutError::none);
  size_t depth = 0;
  const Layout* n = &l;
  while (n->kind != Layout::Kind::pane) {
    EXPECT_EQ(n->kind, depth % 2 ? Layout::Kind::vertical : Layout::Kind::horizontal);
    ASSERT_EQ(n->children.size(), 1u);
    n = &n->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, Layout::kMaxDepth);
  EXPECT_EQ(n->pane_id, 7u);
  // Deeper text fails instead of recursing further.
  EXPECT_EQ(parsed(withSum(nested(Layout::kMaxDepth + 1))), LayoutError::SyntaxError);
  // The parser must return at the first level past the bound, so the length of the text does not
  // decide how much stack is used.
  EXPECT_EQ(parsed(withSum(nested(100000))), LayoutError::SyntaxError);
}

}  // namespace
}  // namespace corvath::viewer
