// The sub-parsers of OSC 8 (hyperlinks), OSC 3008 (hierarchical context) and OSC 66 (text
// sizing): what each text gives and the warnings it logs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/osc/escape_code_safe.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

using Tag = OscCommand::Tag;
using Lines = std::vector<std::string>;

// The command points into the parser and goes stale at its next reset(), so a test must finish
// with one Result before it parses again. A null command means the string was refused.
struct Result {
  OscCommand* cmd;
  Lines log;
};

// Feeds the body as one slice and ends it with BEL. The capture is set up first because the
// sub-parsers warn from inside end(); the reset lets a parser left invalid by a refused case be
// used again.
Result parseCommand(OscParser& p, const std::string& body) {
  testing::LogCapture log({true, false});
  p.reset();
  p.nextSlice(body);
  OscCommand* cmd = p.end(0x07);
  return {cmd, log.stderrLines()};
}

// A later id replaces an earlier one, but an empty one leaves it in place: id=a:id=b gives b,
// id=a:id= gives a. A part without = stops the list, so foo:id=a has neither an id nor a warning.
// After the first semicolon, further semicolons and colons belong to the URI.
TEST(HyperlinkParser, ParametersIdAndUri) {
  struct Case {
    std::string text;  // after "8;"
    // Empty where no command may result, as for id=a; which has an id but no URI.
    std::optional<Tag> tag;
    std::optional<std::string> id;
    std::string uri;
    Lines log;
  } cases[] = {
      {";http://a", Tag::hyperlink_start, std::nullopt, "http://a", {}},
      {"id=a;uri", Tag::hyperlink_start, "a", "uri", {}},
      {"id=a:id=b;uri", Tag::hyperlink_start, "b", "uri", {}},
      {"id=a:id=;uri", Tag::hyperlink_start, "a", "uri", {}},
      {"id=;uri", Tag::hyperlink_start, std::nullopt, "uri", {}},
      {"foo=1:id=a;uri", Tag::hyperlink_start, "a", "uri",
       {"warning(osc_hyperlink): unknown hyperlink option: 'foo'"}},
      {"foo:id=a;uri", Tag::hyperlink_start, std::nullopt, "uri", {}},
      {"::id=a;uri", Tag::hyperlink_start, std::nullopt, "uri", {}},
      {";a;b:c", Tag::hyperlink_start, std::nullopt, "a;b:c", {}},
      {";", Tag::hyperlink_end, std::nullopt, "", {}},
      {"x=1;", Tag::hyperlink_end, std::nullopt, "", {"warning(osc_hyperlink): unknown hyperlink option: 'x'"}},
      {"id=a;", std::nullopt, std::nullopt, "", {}},
      {"nosemicolon", std::nullopt, std::nullopt, "", {}},
  };
  OscParser p;
  for (const auto& c : cases) {
    const Result r = parseCommand(p, "8;" + c.text);
    EXPECT_EQ(r.log, c.log) << c.text;
    ASSERT_EQ(r.cmd != nullptr, c.tag.has_value()) << c.text;
    if (!r.cmd) continue;
    EXPECT_EQ(r.cmd->tag, *c.tag) << c.text;
    // An end command carries no id or URI, so its row's columns for them are not compared.
    if (r.cmd->tag != Tag::hyperlink_start) continue;
    const auto& h = r.cmd->hyperlink_start;
    EXPECT_EQ(h.id ? std::optional<std::string>(std::string(*h.id)) : std::nullopt, c.id) << c.text;
    EXPECT_EQ(h.uri, c.uri) << c.text;
  }
  // No semicolon after the number means no capture was started, and the sub-parser refuses the
  // string.
  EXPECT_EQ(parseCommand(p, "8").cmd, nullptr);
}

// The id runs to the first semicolon and may have 1 to 64 bytes, hence the rows at 64 and 65; the
// rest is passed on unsplit as metadata. A space is allowed in an id, a tab or a non-ASCII byte is
// not. A wrong prefix is quoted up to ten bytes, so thirty q's are logged as ten. An empty body is
// refused without a warning.
TEST(HierarchicalContextParser, PrefixIdAndMetadata) {
  const std::string w = "warning(osc_hierarchical_context): OSC 3008: ";
  struct Case {
    std::string text;  // after "3008;"
    bool ok;
    OscCommand::HierarchicalContext::Action action;
    std::string id;
    std::string metadata;
    Lines log;
  } cases[] = {
      {"start=abc", true, OscCommand::HierarchicalContext::Action::start, "abc", "", {}},
      {"end=abc;user=root;type=shell", true, OscCommand::HierarchicalContext::Action::end, "abc",
       "user=root;type=shell", {}},
      {"start=a b", true, OscCommand::HierarchicalContext::Action::start, "a b", "", {}},
      {"start=" + std::string(64, 'x'), true, OscCommand::HierarchicalContext::Action::start,
       std::string(64, 'x'), "", {}},
      {"start=", false, {}, "", "", {w + "missing context ID"}},
      {"start=;x", false, {}, "", "", {w + "context ID length 0 out of range (1-64)"}},
      {"start=" + std::string(65, 'x'), false, {}, "", "",
       {w + "context ID length 65 out of range (1-64)"}},
      {"start=a\tb", false, {}, "", "", {w + "invalid character 0x09 in context ID"}},
      {"start=a\xc3\xa9", false, {}, "", "", {w + "invalid character 0xc3 in context ID"}},
      {"begin=abc", false, {}, "", "", {w + "expected 'start=' or 'end=' prefix, got: begin=abc"}},
      {"START=abc", false, {}, "", "", {w + "expected 'start=' or 'end=' prefix, got: START=abc"}},
      {std::string(30, 'q'), false, {}, "", "",
       {w + "expected 'start=' or 'end=' prefix, got: qqqqqqqqqq"}},
      {"", false, {}, "", "", {}},
  };
  OscParser p;
  for (const auto& c : cases) {
    const Result r = parseCommand(p, "3008;" + c.text);
    EXPECT_EQ(r.log, c.log) << c.text;
    ASSERT_EQ(r.cmd != nullptr, c.ok) << c.text;
    if (!r.cmd) continue;
    EXPECT_EQ(r.cmd->hierarchical_context.action, c.action) << c.text;
    EXPECT_EQ(r.cmd->hierarchical_context.id, c.id) << c.text;
    EXPECT_EQ(r.cmd->hierarchical_context.metadata, c.metadata) << c.text;
  }
}

// A bad key or value costs a warning and leaves the fields alone, while a missing semicolon or bad
// payload loses the command. The value is checked before the key: x=5 is an unknown key, x=99 an
// invalid value. The rows with 4096 and 4097 payload bytes stand on either side of the limit, and
// both outgrow the 2048-byte first block.
TEST(TextSizingParser, MetadataRangesAndPayloadChecks) {
  const std::string w = "warning(kitty_text_sizing): ";
  const std::string single = w + "key must be a single character";
  auto invalid = [&](char k) { return w + "invalid value for key '" + k + "': error.InvalidValue"; };
  struct Case {
    std::string text;  // after "66;"
    bool ok;
    // s starts at 1 and the others at 0, so {1, 0, 0, 0, 0, 0} means nothing was set.
    std::array<uint8_t, 6> fields;  // s w n d v h
    std::string payload;
    Lines log;
  } cases[] = {
      {";hello", true, {1, 0, 0, 0, 0, 0}, "hello", {}},
      {"s=2:w=3;hi", true, {2, 3, 0, 0, 0, 0}, "hi", {}},
      {"s=0;hi", true, {1, 0, 0, 0, 0, 0}, "hi", {invalid('s')}},
      {"s=8;hi", true, {1, 0, 0, 0, 0, 0}, "hi", {invalid('s')}},
      {"w=;x", true, {1, 0, 0, 0, 0, 0}, "x", {invalid('w')}},
      {"w;x", true, {1, 0, 0, 0, 0, 0}, "x", {w + "missing value"}},
      {"ww=1;x", true, {1, 0, 0, 0, 0, 0}, "x", {single}},
      {"s=2::w=1;x", true, {2, 1, 0, 0, 0, 0}, "x", {single}},
      {"s=2:;x", true, {2, 0, 0, 0, 0, 0}, "x", {single}},
      {"x=5;t", true, {1, 0, 0, 0, 0, 0}, "t", {w + "unknown key: 'x'"}},
      {"x=99;t", true, {1, 0, 0, 0, 0, 0}, "t", {invalid('x')}},
      {"v=2:h=2;t", true, {1, 0, 0, 0, 2, 2}, "t", {}},
      {"v=3;t", true, {1, 0, 0, 0, 0, 0}, "t", {invalid('v')}},
      {"n=15:d=15;t", true, {1, 0, 15, 15, 0, 0}, "t", {}},
      {"n=16;t", true, {1, 0, 0, 0, 0, 0}, "t", {invalid('n')}},
      {"s=+2;t", true, {1, 0, 0, 0, 0, 0}, "t", {invalid('s')}},
      {"s=2:s=3;t", true, {3, 0, 0, 0, 0, 0}, "t", {}},
      {";a;b", true, {1, 0, 0, 0, 0, 0}, "a;b", {}},
      {";", true, {1, 0, 0, 0, 0, 0}, "", {}},
      {"hello", false, {}, "", {w + "missing semicolon before payload"}},
      {";" + std::string(4096, 'a'), true, {1, 0, 0, 0, 0, 0}, std::string(4096, 'a'), {}},
      {";" + std::string(4097, 'a'), false, {}, "", {w + "payload is too long"}},
      {";a\tb", false, {}, "", {w + "payload is not escape code safe UTF-8"}},
      {";a\x7f", false, {}, "", {w + "payload is not escape code safe UTF-8"}},
      {";a\xc2\x85", false, {}, "", {w + "payload is not escape code safe UTF-8"}},
      {";a\xff", false, {}, "", {w + "payload is not escape code safe UTF-8"}},
      {";\xc3\xa9\xe2\x82\xac", true, {1, 0, 0, 0, 0, 0}, "\xc3\xa9\xe2\x82\xac", {}},
  };
  OscParser p;
  for (const auto& c : cases) {
    const Result r = parseCommand(p, "66;" + c.text);
    EXPECT_EQ(r.log, c.log) << c.text;
    ASSERT_EQ(r.cmd != nullptr, c.ok) << c.text;
    if (!r.cmd) continue;
    const auto& t = r.cmd->kitty_text_sizing;
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::array<uint8_t, 6>{t.scale, t.width, t.numerator, t.denominator, t.valign, t.halign}),
              c.fields)
        << c.text;
    EXPECT_EQ(t.text, c.payload) << c.text;
  }
}

// Refused are C0 controls, DEL, both ends of the C1 range (U+0080 and U+009F), an overlong form, a
// surrogate and a sequence cut short. U+00A0, the first code point past C1, must pass.
TEST(EscapeCodeSafeUtf8, RefusesControlsAndMalformedText) {
  EXPECT_TRUE(isEscapeCodeSafeUtf8(""));
  EXPECT_TRUE(isEscapeCodeSafeUtf8("plain \xc2\xa0 \xf0\x9f\x98\x80"));
  for (std::string_view bad : {"\x1b", "a\nb", "\x7f", "\xc2\x80", "\xc2\x9f", "\xc0\xaf",
                               "\xed\xa0\x80", "\xe2\x82"})
    EXPECT_FALSE(isEscapeCodeSafeUtf8(bad)) << ::testing::PrintToString(std::string(bad));
}

}  // namespace
}  // namespace corvath
