/*
 * Drives the byte parser with short inputs and compares what comes out as text, so that an
 * expected result reads as a list of strings. `feed` pushes bytes one at a time through
 * `Parser::next`, and `describeAction` turns each action present into one line. Tests that look at
 * single actions, the state or collected fields keep their own `Parser`; the tables of plain
 * inputs go through `runCases`, which starts a new one per case. Refused sequences show up as
 * missing actions, and where a warning belongs to them the captured log is compared too.
 */
#include "core/terminal/vt/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/vt/stream_warnings.h"

namespace corvath {
namespace {

using State = Parser::State;
using Tag = Parser::Action::Tag;

// Space and DEL fall outside the range, so they come out as "0x20" and "0x7f" and stay visible in
// a failure message.
std::string byteText(uint8_t b) {
  if (b > 0x20 && b < 0x7F) return std::string(1, static_cast<char>(b));
  char buf[8];
  snprintf(buf, sizeof buf, "0x%02x", b);
  return buf;
}

std::string textOf(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// Parameters with their separators: "4:3" when parameter 0 was ended by a colon.
std::string paramsText(std::span<const uint16_t> params, uint32_t sep) {
  std::string out;
  for (size_t i = 0; i < params.size(); ++i) {
    // Bit i - 1 belongs to the separator in front of parameter i. For "38;5:196" only bit 1 is
    // set: i = 1 tests bit 0 and gives ";", i = 2 tests bit 1 and gives ":".
    if (i != 0) out += (sep >> (i - 1)) & 1 ? ":" : ";";
    out += std::to_string(params[i]);
  }
  return out;
}

std::string describeAction(const Parser::Action& a) {
  switch (a.tag()) {
    case Tag::print:
      return "print " + byteText(static_cast<uint8_t>(a.codepoint()));
    case Tag::execute:
      return "execute " + byteText(a.byte());
    case Tag::csi_dispatch: {
      const auto& c = a.csi();
      // The bars stay even when a field is empty, so "csi ||m" means no intermediates and no
      // parameters, which differs from "csi |0|m" with one stored zero.
      return "csi " + textOf(c.intermediates) + "|" + paramsText(c.params, c.params_sep) + "|" +
             byteText(c.final);
    }
    case Tag::esc_dispatch:
      return "esc " + textOf(a.esc().intermediates) + "|" + byteText(a.esc().final);
    case Tag::osc_dispatch:
      // The body is left out here; tests that need it read `osc_parser.captured()` after feeding.
      return "osc";
    case Tag::dcs_hook: {
      const auto& d = a.dcsHook();
      // `DcsHook` carries no separator bits, so 0 is passed and every separator prints as ";".
      return "hook " + textOf(d.intermediates) + "|" + paramsText(d.params, 0) + "|" +
             byteText(d.final);
    }
    case Tag::dcs_put:
      return "put " + byteText(a.byte());
    case Tag::dcs_unhook:
      return "unhook";
    case Tag::apc_start:
      return "apc_start";
    case Tag::apc_put:
      return "apc_put " + byteText(a.byte());
    case Tag::apc_end:
      return "apc_end";
  }
  return "?";
}

// The parser stays with the caller, so a sequence may be split over several calls. Each action is
// turned into text before the next byte goes in, because its views are valid only until then.
std::vector<std::string> feed(Parser& p, std::string_view input) {
  std::vector<std::string> out;
  for (char ch : input) {
    // `char` may be signed; without the cast to `uint8_t` first, a byte such as 0x9B could be
    // widened to a negative value.
    for (const auto& a : p.next(static_cast<uint8_t>(ch))) {
      if (a) out.push_back(describeAction(*a));
    }
  }
  return out;
}

std::vector<std::string> feed(std::string_view input) {
  Parser p;
  return feed(p, input);
}

using Lines = std::vector<std::string>;

// In `input`, a hex escape takes in every hex digit after it, so literals are split where one
// follows: "\x9b" "5A" is three bytes, while "\x9b5A" would be a single escape.
struct Case {
  std::string input;
  Lines want;
};

void runCases(const std::vector<Case>& cases) {
  testing::LogCapture quiet({false, false});
  for (const auto& c : cases) {
    EXPECT_EQ(feed(c.input), c.want) << "input: " << ::testing::PrintToString(c.input);
  }
}

// An empty parameter before a separator is stored as 0, since `param_value` is still 0 then.
// Saturation works digit by digit: 65536 reaches 6553 * 10 + 6, which is over the limit and
// becomes 65535.
TEST(Parser, DispatchesCsiParameters) {
  runCases({
      {"\x1b[m", {"csi ||m"}},
      {"\x1b[;m", {"csi |0|m"}},
      {"\x1b[1;m", {"csi |1|m"}},  // an empty last parameter is not stored
      {"\x1b[1;;2m", {"csi |1;0;2|m"}},
      {"\x1b[;;H", {"csi |0;0|H"}},
      {"\x1b[4:3m", {"csi |4:3|m"}},
      {"\x1b[38:2::10:20:30m", {"csi |38:2:0:10:20:30|m"}},
      {"\x1b[38;5:196m", {"csi |38;5:196|m"}},
      {"\x1b[>4:2m", {"csi >|4:2|m"}},  // colons are fine with m whatever the intermediates
      {"\x1b[99999m", {"csi |65535|m"}},
      {"\x1b[65535m", {"csi |65535|m"}},
      {"\x1b[65536;1m", {"csi |65535;1|m"}},
      {"\x1b[0000000000000007m", {"csi |7|m"}},
      {"\x1b[?1;2h", {"csi ?|1;2|h"}},
      {"\x1b[?2026$p", {"csi ?$|2026|p"}},
      {"\x1b[2 q", {"csi  |2|q"}},
      {"\x1b[>c", {"csi >||c"}},
      {"\x9b" "5A", {"csi |5|A"}},  // 8-bit introducer
  });
}

// An empty result alone does not tell a dropped sequence from one still being collected. The case
// ending in "mX" does: "m" closes the ignored sequence and "X" prints from ground.
TEST(Parser, IgnoresMalformedCsi) {
  runCases({
      {"\x1b[:1m", {}},          // colon first
      {"\x1b[1?m", {}},          // private marker after a parameter
      {"\x1b[!5p", {}},          // parameter after an intermediate
      {"\x1b[1;2:3;?mX", {"print X"}},
      {"\x1b[4:3H", {}},         // colon with a final other than m (logged)
  });
}

// A line feed between digits leaves `param_value` alone, so "1", line feed, "2" gives 1 * 10 + 2 =
// 12, and the execute comes out ahead of the dispatch.
TEST(Parser, ControlsInsideCsi) {
  runCases({
      {"\x1b[1\n2m", {"execute 0x0a", "csi |12|m"}},  // C0 executes, the sequence goes on
      {"\x1b[1\x7f;2m", {"csi |1;2|m"}},              // DEL is ignored
      {"\x1b[12\x18m", {"execute 0x18", "print m"}},  // CAN aborts
      {"\x1b[12\x1am", {"execute 0x1a", "print m"}},  // SUB aborts
      {"\x1b[12;3\x1b[m", {"csi ||m"}},               // ESC restarts with cleared fields
      {"\x1b[?!\x1b[5p", {"csi |5|p"}},
      {"\x1b[1\x84m", {"execute 0x84", "print m"}},   // raw C1 leaves the sequence
      {"\x1b[1\x9b" "2m", {"csi |2|m"}},
  });
}

// ESC followed by a backslash is an ordinary escape dispatch to the parser. That is why strings
// ended this way in the later tests are followed by "esc |\".
TEST(Parser, GroundAndEscape) {
  runCases({
      {"a \x7f", {"print a", "print 0x20", "print 0x7f"}},  // DEL in ground is printed
      {"\r\n\x07", {"execute 0x0d", "execute 0x0a", "execute 0x07"}},
      {"\x18\x1a", {"execute 0x18", "execute 0x1a"}},
      {"\xc3\xa9", {}},  // high bytes never print from the parser
      {"\x84", {"execute 0x84"}},
      {"\x1b\x84", {"execute 0x84"}},
      {"\x1b" "7", {"esc |7"}},
      {"\x1b(B", {"esc (|B"}},
      {"\x1b#8", {"esc #|8"}},
      {"\x1b\\", {"esc |\\"}},
      {"\x1b\x7f" "c", {"esc |c"}},  // DEL ignored in escape
      {"\x1b\n" "D", {"execute 0x0a", "esc |D"}},
      {"\x1b \x1b" "c", {"esc |c"}},  // a new ESC clears the intermediates
      {"\x1b\x1b" "c", {"esc |c"}},
  });
}

// The hook comes with the final byte and the unhook already with ESC, before the backslash
// arrives. In the body 0x7F is dropped, while 0x9C and 0xFF are passed on, so 0x9C does not end a
// DCS string.
TEST(Parser, DcsStrings) {
  runCases({
      {"\x1bPqdata\x1b\\",
       {"hook ||q", "put d", "put a", "put t", "put a", "unhook", "esc |\\"}},
      {"\x1bP1;2$qm\x1b\\", {"hook $|1;2|q", "put m", "unhook", "esc |\\"}},
      {"\x1bP>|x\x1b\\", {"hook >|||", "put x", "unhook", "esc |\\"}},
      {"\x1bP1:2qabc\x1b\\", {"esc |\\"}},  // colon: ignored until the string ends
      {"\x1bPq\n\x7f\x9c\xff\x1b\\",
       {"hook ||q", "put 0x0a", "put 0x9c", "put 0xff", "unhook", "esc |\\"}},
      {"\x1bPqab\x18z", {"hook ||q", "put a", "put b", "unhook", "execute 0x18", "print z"}},
      {"\x90qx\x1b\\", {"hook ||q", "put x", "unhook", "esc |\\"}},
      {"\x1bP\x01q\x9c\x1b\\", {"hook ||q", "put 0x9c", "unhook", "esc |\\"}},
  });
}

// High bytes such as 0xC3 0xA9 are dropped from the body without ending the string, so UTF-8 text
// does not survive in an APC string. 0x9C, 0x85 and 0x9B do end it, and the latter two also take
// effect.
TEST(Parser, SosPmApcStrings) {
  runCases({
      {"\x1b_Gabc\x1b\\",
       {"apc_start", "apc_put G", "apc_put a", "apc_put b", "apc_put c", "apc_end", "esc |\\"}},
      {"\x1bXs\x1b\\", {"apc_start", "apc_put s", "apc_end", "esc |\\"}},
      {"\x1b^p\x1b\\", {"apc_start", "apc_put p", "apc_end", "esc |\\"}},
      {"\x9f" "a\x9c" "b", {"apc_start", "apc_put a", "apc_end", "print b"}},  // 0x9C ends APC
      {"\x1b_a\x9f\x98\x9e" "b\x9c", {"apc_start", "apc_put a", "apc_put b", "apc_end"}},
      {"\x1b_a\n\x7f\x1b\\",
       {"apc_start", "apc_put a", "apc_put 0x0a", "apc_put 0x7f", "apc_end", "esc |\\"}},
      {"\x1b_a\xc3\xa9" "b\x1b\\", {"apc_start", "apc_put a", "apc_put b", "apc_end", "esc |\\"}},
      {"\x1b_a\x85", {"apc_start", "apc_put a", "apc_end", "execute 0x85"}},
      {"\x1b_a\x18", {"apc_start", "apc_put a", "apc_end", "execute 0x18"}},
      {"\x1b_a\x9b" "1m", {"apc_start", "apc_put a", "apc_end", "csi |1|m"}},
  });
}

// The command is dispatched at the BEL or at ESC itself, which is why the "8;;u" case ends in
// `escape` with "osc" already out. CAN drops the string without a dispatch, yet the captured text
// can still be read.
TEST(Parser, OscBodyGoesToTheOscParser) {
  struct {
    std::string input;
    std::string captured;
    Lines want;
    State end;
  } cases[] = {
      {"\x1b]0;x\x07", "x", {"osc"}, State::ground},
      // 0x9C is body data in an OSC string (UTF-8 titles), unlike in APC.
      {"\x1b]0;\xe2\x9c\x93\x9c\x07", "\xe2\x9c\x93\x9c", {"osc"}, State::ground},
      {"\x1b]2;a\x01\x7f" "b\x07", "a\x7f" "b", {"osc"}, State::ground},  // C0 ignored, DEL kept
      {"\x1b]0;x\x1b\\", "x", {"osc", "esc |\\"}, State::ground},
      {"\x9d" "8;;u\x1b", ";u", {"osc"}, State::escape},
      {"\x1b]0;x\x18y", "x", {"execute 0x18", "print y"}, State::ground},
  };
  for (const auto& c : cases) {
    Parser p;
    EXPECT_EQ(feed(p, c.input), c.want) << ::testing::PrintToString(c.input);
    EXPECT_EQ(p.osc_parser.captured(), c.captured) << ::testing::PrintToString(c.input);
    EXPECT_EQ(p.state, c.end) << ::testing::PrintToString(c.input);
  }
}

TEST(Parser, OscCaptureIsBounded) {
  Parser p;
  std::string body(5000, 'a');
  // Once the body outgrows the buffer the OSC parser turns invalid, so the closing BEL yields no
  // action, although the bytes that fitted are still held.
  EXPECT_EQ(feed(p, "\x1b]2;" + body + "\x07"), Lines{});
  EXPECT_EQ(p.osc_parser.captured().size(), OscParser::kInlineCapacity);
  EXPECT_EQ(p.osc_parser.state(), OscParser::State::invalid);
  EXPECT_EQ(feed(p, "\x1b]0;t"), Lines{});  // the next string starts afresh
  EXPECT_EQ(p.osc_parser.captured(), "t");
  EXPECT_EQ(p.osc_parser.state(), OscParser::State::n0);
}

TEST(Parser, ActionsComeAsExitTransitionEntry) {
  // Empty slots are kept as "-", because `feed` skips them and would hide which of the three
  // positions an action came from.
  auto tags = [](const Parser::Actions& as) {
    std::vector<std::string> out;
    for (const auto& a : as) out.push_back(a ? describeAction(*a) : "-");
    return out;
  };
  Parser p;
  (void)feed(p, "\x1b_x");
  EXPECT_EQ(tags(p.next(0x18)), (Lines{"apc_end", "execute 0x18", "-"}));
  EXPECT_EQ(p.state, State::ground);

  (void)feed(p, "\x1bP1");
  EXPECT_EQ(tags(p.next('q')), (Lines{"-", "-", "hook |1|q"}));
  EXPECT_EQ(p.state, State::dcs_passthrough);
  EXPECT_EQ(tags(p.next(0x1b)), (Lines{"unhook", "-", "-"}));
  EXPECT_EQ(p.state, State::escape);

  EXPECT_EQ(tags(p.next('_')), (Lines{"-", "-", "apc_start"}));
  // One byte both ends the APC string and opens a CSI: the exit slot is filled, while entering
  // `csi_entry` only clears fields and returns nothing.
  EXPECT_EQ(tags(p.next(0x9b)), (Lines{"apc_end", "-", "-"}));
  EXPECT_EQ(p.state, State::csi_entry);
}

TEST(Parser, DcsHookCarriesParametersAtEntry) {
  Parser p;
  (void)feed(p, "\x1bP1;22");
  // No separator follows 22, so it is still pending when "q" arrives. It has to be stored before
  // the entry action builds the hook, or the hook would carry only 1.
  const auto acts = p.next('q');
  ASSERT_FALSE(acts[0]);
  ASSERT_FALSE(acts[1]);
  ASSERT_TRUE(acts[2]);
  EXPECT_EQ(describeAction(*acts[2]), "hook |1;22|q");
}

// Builds a CSI without its final byte: n = 3 with ";" gives ESC "[1;2;3", and `trailing` adds a
// last ";" that makes the third parameter stored at once.
std::string manyParams(int n, char sep, bool trailing) {
  std::string s = "\x1b[";
  for (int i = 1; i <= n; ++i) {
    s += std::to_string(i);
    if (i < n || trailing) s += sep;
  }
  return s;
}

TEST(Parser, TwentyFourParametersAreTheLimit) {
  testing::LogCapture cap;
  Parser p;
  (void)feed(p, manyParams(24, ';', false));
  // The 24th value has no separator after it and still sits in `param_value`; the final byte
  // appends it, which fills the array exactly.
  EXPECT_EQ(p.params_count, 23);
  auto out = feed(p, "m");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "csi |1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24|m");

  // A 24th separator (a 25th parameter) drops the whole sequence, silently.
  EXPECT_EQ(feed(manyParams(24, ';', true) + "m"), Lines{});
  EXPECT_EQ(feed(manyParams(30, ';', false) + "m"), Lines{});
  EXPECT_EQ(feed(manyParams(24, ':', true) + "m"), Lines{});

  // 24 colon-separated parameters: every separator bit below 23 is set, none above.
  Parser q;
  (void)feed(q, manyParams(40, ':', true));
  EXPECT_EQ(q.params_count, 24);
  // The first 24 colons set bits 0 to 23, giving 0xFFFFFF. The other 16 return early in `param`,
  // before any shift or store.
  EXPECT_EQ(q.params_sep, Parser::kParamsSepMask);
  Parser r;
  out = feed(r, manyParams(24, ':', false) + "m");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "csi |1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:20:21:22:23:24|m");

  // The same limit holds for a DCS: no hook, the string is still passed on.
  EXPECT_EQ(feed(manyParams(25, ';', false).replace(1, 1, "P") + "qx\x1b\\"),
            (Lines{"put x", "unhook", "esc |\\"}));

  // The capture spans the whole test, so this also checks that going over the parameter limit logs
  // nothing, unlike a fifth intermediate.
  EXPECT_TRUE(cap.stderrLines().empty());
}

TEST(Parser, FifthIntermediateIsDroppedWithWarning) {
  testing::LogCapture cap;
  EXPECT_EQ(feed("\x1b[!!!!!p"), Lines{"csi !!!!||p"});
  EXPECT_EQ(feed("\x1b($%&'B"), Lines{"esc ($%&|B"});
  // The four markers fill all the intermediates, but "!" is never collected, so this input adds no
  // third warning to the two checked below.
  EXPECT_EQ(feed("\x1b[<=>?!1m"), Lines{});  // "!" after the markers leads to csi_ignore
  EXPECT_EQ(cap.stderrLines(), (Lines{"warning(parser): invalid intermediates count",
                                      "warning(parser): invalid intermediates count"}));
  EXPECT_EQ(cap.unifiedLines(),
            (Lines{"parser: invalid intermediates count", "parser: invalid intermediates count"}));
}

TEST(Parser, ColonWithOtherFinalIsRefusedWithWarning) {
  const std::string text = "CSI colon or mixed separators only allowed for 'm' command, got: ";
  testing::LogCapture cap;
  EXPECT_EQ(feed("\x1b[4:3H\x1b[?1:2;3$p"), Lines{});
  // The two spaces after "[" surround an empty list of intermediates. In the second line only
  // parameter 0 ended in a colon, so a single colon is enough for refusal.
  EXPECT_EQ(cap.stderrLines(), (Lines{"warning(parser): " + text + "ESC [  { 4, 3 } H",
                                      "warning(parser): " + text + "ESC [ ?$ { 1, 2, 3 } p"}));
  EXPECT_EQ(cap.unifiedLines()[0], "parser: " + text + "ESC [  { 4, 3 } H");
}

// One way into each state.
const std::pair<State, std::string> kStateEntries[] = {
    {State::ground, ""},
    {State::escape, "\x1b"},
    {State::escape_intermediate, "\x1b("},
    {State::csi_entry, "\x1b["},
    {State::csi_intermediate, "\x1b[ "},
    {State::csi_param, "\x1b[1;2"},
    {State::csi_ignore, "\x1b[:"},
    {State::dcs_entry, "\x1bP"},
    {State::dcs_param, "\x1bP1"},
    {State::dcs_intermediate, "\x1bP$"},
    {State::dcs_passthrough, "\x1bPq"},
    {State::dcs_ignore, "\x1bP:"},
    {State::osc_string, "\x1b]"},
    {State::sos_pm_apc_string, "\x1b_"},
};

TEST(Parser, CanSubAndEscAbortEveryState) {
  for (const auto& [state, prefix] : kStateEntries) {
    for (uint8_t b : {0x18, 0x1a, 0x1b}) {
      Parser p;
      (void)feed(p, prefix);
      // Confirms that the prefix really leads to the state under test; otherwise the checks below
      // would pass or fail for some other state.
      ASSERT_EQ(p.state, state) << static_cast<int>(state);
      const auto acts = p.next(b);
      EXPECT_EQ(p.state, b == 0x1b ? State::escape : State::ground) << static_cast<int>(state);
      if (b == 0x1b) {
        EXPECT_FALSE(acts[1]);
      } else {
        ASSERT_TRUE(acts[1]);
        EXPECT_EQ(describeAction(*acts[1]), "execute " + byteText(b));
      }
      // Leaving a string state ends the string first.
      const char* exit = state == State::dcs_passthrough     ? "unhook"
                         : state == State::sos_pm_apc_string ? "apc_end"
                                                             : "-";
      // For `osc_string` the prefix has no body, and ending such an empty string gives no action,
      // so "-" is expected there as well.
      EXPECT_EQ(acts[0] ? describeAction(*acts[0]) : "-", exit) << static_cast<int>(state);
      if (b == 0x1b) {
        // Entering `escape` runs `clear()`. The prefixes for `escape_intermediate` and `csi_param`
        // leave something stored, so a missing clear would show here.
        EXPECT_EQ(p.intermediates_count, 0);
        EXPECT_EQ(p.params_count, 0);
      }
    }
  }
}

TEST(Parser, EightBitIntroducersOutsideStrings) {
  // DCS pass-through and OSC strings take 0x80-0xFF as data; DCS ignore drops them; every other
  // state (the APC string included) acts on them.
  auto dataState = [](State s) {
    return s == State::dcs_passthrough || s == State::dcs_ignore || s == State::osc_string;
  };
  const std::pair<uint8_t, State> introducers[] = {
      {0x90, State::dcs_entry}, {0x9B, State::csi_entry}, {0x9C, State::ground},
      {0x9D, State::osc_string}, {0x85, State::ground}, {0x9F, State::sos_pm_apc_string},
  };
  for (const auto& [state, prefix] : kStateEntries) {
    for (const auto& [byte, target] : introducers) {
      Parser p;
      (void)feed(p, prefix);
      (void)p.next(byte);
      // The exceptions below replace the target. For instance 0x9C leads from `csi_param` to
      // ground, but in `osc_string` it is data and the state stays.
      State want = target;
      if (dataState(state)) want = state;
      if (state == State::sos_pm_apc_string && byte == 0x9F) want = state;  // APC inside APC
      EXPECT_EQ(p.state, want) << "state " << static_cast<int>(state) << " byte " << byteText(byte);
    }
  }
}

}  // namespace
}  // namespace corvath
