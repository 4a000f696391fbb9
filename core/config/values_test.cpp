/*
 * Pins down the accepted texts, error codes and output guarantees of the configuration value
 * parsers, together with the duration, command and escape writers. Most tests run small tables or
 * lists of texts, and several reuse one output variable, so a later check can depend on what an
 * earlier call stored. The flag set test covers a parser declared in the compound header.
 */
#include "core/config/values.h"

#include <gtest/gtest.h>

#include "core/config/compound.h"

namespace corvath::config {
namespace {

TEST(ParseBool, AcceptsOnlyTheEightExactTexts) {
  for (const char* t : {"1", "t", "T", "true"}) {
    bool b = false;
    EXPECT_EQ(parseBool(t, b), Error::None);
    EXPECT_TRUE(b);
  }
  for (const char* t : {"0", "f", "F", "false"}) {
    bool b = true;
    EXPECT_EQ(parseBool(t, b), Error::None);
    EXPECT_FALSE(b);
  }
  // " true" shows that blanks are not trimmed and "True" that other capitalisations fail. b can
  // stay unset because it is not read after a failure.
  for (const char* t : {" true", "True", "yes", "", "tru"}) {
    bool b;
    EXPECT_EQ(parseBool(t, b), Error::InvalidValue) << t;
  }
}

TEST(ParseInt, FollowsTheIntegerGrammar) {
  struct Case {
    const char* text;
    Error err;
    int64_t value;
  };
  // "40000" fits in 64 bits but not in int16_t, so its overflow comes from the range check. "0b12"
  // fails on a digit outside base 2, and "0x" because a prefix without digits is read as decimal.
  const Case i16[] = {
      {"0x10", Error::None, 16}, {"0X10", Error::None, 16}, {"1_000", Error::None, 1000},
      {"_1", Error::InvalidCharacter, 0}, {"1_", Error::InvalidCharacter, 0},
      {"40000", Error::Overflow, 0}, {"-32768", Error::None, -32768}, {"+7", Error::None, 7},
      {"0b101", Error::None, 5}, {"0o17", Error::None, 15}, {"", Error::InvalidCharacter, 0},
      {"-", Error::InvalidCharacter, 0}, {"0x", Error::InvalidCharacter, 0}, {"1 2", Error::InvalidCharacter, 0},
      {"0b12", Error::InvalidCharacter, 0},
  };
  for (const auto& c : i16) {
    int16_t v = 0;
    EXPECT_EQ(parseInt(c.text, v), c.err) << c.text;
    if (c.err == Error::None) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // Starts at 1 so that the zero stored by "-0" is visible as a change.
  uint64_t u = 1;
  EXPECT_EQ(parseInt("-0", u), Error::None);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(parseInt("-5", u), Error::Overflow);
  EXPECT_EQ(parseInt("18446744073709551615", u), Error::None);
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_EQ(parseInt("18446744073709551616", u), Error::Overflow);
  uint8_t b;
  EXPECT_EQ(parseInt("256", b), Error::Overflow);
  // An explicit base 10 turns prefix detection off, which makes the x a stray character.
  EXPECT_EQ(parseInt("0x10", b, 10), Error::InvalidCharacter);
}

TEST(ParseDuration, SumsTermsWithUnitsAndSaturates) {
  struct Case {
    const char* text;
    Error err;
    uint64_t ns;
  };
  // The first three rows are the same time: 3600 + 1800 seconds, or 90 * 60. "1min" and "1s_" fail
  // after a valid first term, which shows that the whole text must be used up.
  const Case cases[] = {
      {"1h30m", Error::None, 5400000000000ULL},
      {"1h 30m", Error::None, 5400000000000ULL},
      {"90m", Error::None, 5400000000000ULL},
      {"5ms", Error::None, 5000000ULL},
      {"0", Error::None, 0},
      {"5", Error::InvalidValue, 0},
      {"1min", Error::InvalidValue, 0},
      {"2s 500ms", Error::None, 2500000000ULL},
      {"3\xC2\xB5s", Error::None, 3000},
      {"3us 4ns", Error::None, 3004},
      {"1000000y", Error::None, UINT64_MAX},
      {"  \t", Error::ValueRequired, 0},
      {"_1s", Error::InvalidValue, 0},
      {"1s_", Error::InvalidValue, 0},
  };
  for (const auto& c : cases) {
    // The 42 stands for an earlier value; failing rows must leave it in place.
    Duration d{42};
    EXPECT_EQ(parseDuration(c.text, d), c.err) << c.text;
    EXPECT_EQ(d.ns, c.err == Error::None ? c.ns : 42u) << c.text;
  }
}

TEST(ParseFloat, PlainDecimalsOnly) {
  double d;
  ASSERT_EQ(parseDouble("+1.5e2", d), Error::None);
  EXPECT_EQ(d, 150.0);
  // "1e400" is beyond the range of double, "nan" and "inf" are refused for not being finite, and
  // "0x10" stops after its first zero.
  for (const char* bad : {"", " 1", "1 ", "nan", "inf", "-inf", "1e400", "+-1", "0x10"})
    EXPECT_EQ(parseDouble(bad, d), Error::InvalidValue) << bad;
  // The largest float is about 3.4e38, so this text fails for the target type and not for its
  // spelling.
  float f;
  EXPECT_EQ(parseFloat("1e39", f), Error::InvalidValue);
}

TEST(FormatDuration, WritesGroupsFromLargestUnit) {
  EXPECT_EQ(formatDuration(5400000000000ULL), "1h 30m");
  EXPECT_EQ(formatDuration(1500000000ULL), "1s 500ms");
  // 1500 ns is one microsecond with 500 ns left, and the micro sign is written as its two UTF-8
  // bytes.
  EXPECT_EQ(formatDuration(1500ULL), "1\xC2\xB5s 500ns");
  EXPECT_EQ(formatDuration(0), "");
}

TEST(ParseFlagSet, StartsFromTheTypeDefaultsAndHonoursNoPrefix) {
  ScrollToBottom s;
  ASSERT_EQ(parseFlagSet("output", s), Error::None);
  EXPECT_EQ(s.bits, 0b11);
  // The result has the first bit cleared and the second set, so the prefix affects just the flag
  // it names.
  ASSERT_EQ(parseFlagSet("no-keystroke,output", s), Error::None);
  EXPECT_EQ(s.bits, 0b10);
  ASSERT_EQ(parseFlagSet("true", s), Error::None);
  EXPECT_EQ(s.bits, 0b11);
  FontSyntheticStyle f;
  ASSERT_EQ(parseFlagSet("no-bold", f), Error::None);
  EXPECT_EQ(f.bits, 0b110);
  ASSERT_EQ(parseFlagSet("false", f), Error::None);
  EXPECT_EQ(f.bits, 0);
  // f holds 0 at this point. The third bit is set afterwards although the text does not name it,
  // so parsing began from the defaults and not from the stored value.
  ASSERT_EQ(parseFlagSet("bold, no-italic", f), Error::None);
  EXPECT_EQ(f.bits, 0b101);
  EXPECT_EQ(parseFlagSet("bold,", f), Error::InvalidValue);
  EXPECT_EQ(parseFlagSet("heavy", f), Error::InvalidValue);
  // Still the value from before the two failing calls.
  EXPECT_EQ(f.bits, 0b101);
}

TEST(ParseScalars, MetricModifiersLimitsBlurPaddingAndSizes) {
  MetricModifier m;
  ASSERT_EQ(parseMetricModifier("20%", m), Error::None);
  EXPECT_DOUBLE_EQ(m.percent, 1.2);
  ASSERT_EQ(parseMetricModifier("-150%", m), Error::None);
  // -150% would give a multiplier of -0.5; it is held at exactly zero, as is the boundary case
  // -100% below.
  EXPECT_EQ(m.percent, 0.0);
  ASSERT_EQ(parseMetricModifier("-100%", m), Error::None);
  EXPECT_EQ(m.percent, 0.0);
  ASSERT_EQ(parseMetricModifier("3", m), Error::None);
  EXPECT_EQ(m.kind, MetricModifier::Kind::absolute);
  EXPECT_EQ(m.absolute, 3);
  EXPECT_EQ(parseMetricModifier("3.5", m), Error::InvalidFormat);
  EXPECT_EQ(parseMetricModifier("x%", m), Error::InvalidFormat);

  CountLimit l;
  ASSERT_EQ(parseCountLimit("unlimited", l), Error::None);
  EXPECT_EQ(l.value, UINT64_MAX);
  EXPECT_EQ(parseCountLimit("lots", l), Error::InvalidValue);

  BackgroundBlur b;
  ASSERT_EQ(parseBackgroundBlur("20", b), Error::None);
  EXPECT_EQ(b, (BackgroundBlur{BackgroundBlur::Kind::radius, 20}));
  ASSERT_EQ(parseBackgroundBlur("macos-glass-clear", b), Error::None);
  EXPECT_EQ(b.kind, BackgroundBlur::Kind::macos_glass_clear);
  EXPECT_EQ(parseBackgroundBlur("300", b), Error::InvalidValue);

  WindowDecoration d;
  ASSERT_EQ(parseWindowDecoration("false", d), Error::None);
  EXPECT_EQ(d, WindowDecoration::none);
  ASSERT_EQ(parseWindowDecoration("server", d), Error::None);
  EXPECT_EQ(d, WindowDecoration::server);
  EXPECT_EQ(parseWindowDecoration("Server", d), Error::InvalidValue);

  WindowPadding p;
  ASSERT_EQ(parseWindowPadding("10", p), Error::None);
  EXPECT_EQ(p, (WindowPadding{10, 10}));
  ASSERT_EQ(parseWindowPadding("8, 10", p), Error::None);
  EXPECT_EQ(p, (WindowPadding{8, 10}));
  // Padding is fixed to base 10, unlike the blur radius, so a hex prefix is an error.
  EXPECT_EQ(parseWindowPadding("0x10", p), Error::InvalidValue);
  EXPECT_EQ(parseWindowPadding("1,2,3", p), Error::InvalidValue);

  QuickTerminalSize q;
  ASSERT_EQ(parseQuickTerminalSize("50%", q), Error::None);
  // secondary stays empty when a single size is given; it is not copied from primary.
  EXPECT_TRUE(q.primary && !q.secondary);
  ASSERT_EQ(parseQuickTerminalSize("300px,50%", q), Error::None);
  EXPECT_EQ(q.primary->pixels, 300u);
  EXPECT_FLOAT_EQ(q.secondary->percentage, 50.0f);
  EXPECT_EQ(parseQuickTerminalSize("50", q), Error::MissingUnit);
  EXPECT_EQ(parseQuickTerminalSize("1%,2%,3%", q), Error::TooManyArguments);
  EXPECT_EQ(parseQuickTerminalSize("-10%", q), Error::InvalidValue);
  // A trailing comma opens an empty second item here, whereas CommaListIterator treats it as the
  // end of the list.
  EXPECT_EQ(parseQuickTerminalSize("10%,", q), Error::ValueRequired);
}

TEST(ParseCommand, DirectAndShellForms) {
  Command c;
  // The doubled and the trailing space must not produce empty arguments.
  ASSERT_EQ(parseCommand("direct:/bin/echo  hello world ", c), Error::None);
  EXPECT_EQ(c.kind, Command::Kind::direct);
  EXPECT_EQ(c.argv, (std::vector<std::string>{"/bin/echo", "hello", "world"}));
  ASSERT_EQ(parseCommand("shell:vim", c), Error::None);
  EXPECT_EQ(c, (Command{Command::Kind::shell, "vim", {}}));
  ASSERT_EQ(parseCommand("vim", c), Error::None);
  EXPECT_EQ(c.shell, "vim");
  ASSERT_EQ(parseCommand("sh:x", c), Error::None);
  // An unknown prefix is no prefix, so the colon stays in the shell text.
  EXPECT_EQ(c.shell, "sh:x");
  EXPECT_EQ(parseCommand("direct:", c), Error::ValueRequired);
  EXPECT_EQ(parseCommand("  ", c), Error::ValueRequired);
  EXPECT_EQ(parseCommand("shell: ", c), Error::ValueRequired);
  // Bytes are listed in decimal: 'a' is 97 and 'b' is 98. The direct form below nests one group
  // for each argument.
  EXPECT_EQ(formatCommandForLog({Command::Kind::shell, "ab", {}}), ".{ .shell = { 97, 98 } }");
  EXPECT_EQ(formatCommandForLog({Command::Kind::direct, {}, {"a", "b"}}), ".{ .direct = { { 97 }, { 98 } } }");
}

TEST(ParseWorkingDirectory, KeywordsQuotedPathsAndBlanks) {
  WorkingDirectory w;
  ASSERT_EQ(parseWorkingDirectory(" home ", w), Error::None);
  EXPECT_EQ(w.kind, WorkingDirectory::Kind::home);
  ASSERT_EQ(parseWorkingDirectory("\"/tmp/a b\"", w), Error::None);
  // The quotes are gone while the blank inside the path is kept.
  EXPECT_EQ(w, (WorkingDirectory{WorkingDirectory::Kind::path, "/tmp/a b"}));
  EXPECT_EQ(parseWorkingDirectory("\n\t", w), Error::ValueRequired);
}

TEST(ParseEscapedString, DecodesEscapesAndRejectsBadOnes) {
  std::string out;
  // C++ doubles the backslashes, so the parser sees \x41 and so on. U+1F600 must come out as four
  // UTF-8 bytes.
  ASSERT_EQ(parseEscapedString("\\x41\\u{1F600}\\n\\\\", out), Error::None);
  EXPECT_EQ(out, "A\xF0\x9F\x98\x80\n\\");
  ASSERT_EQ(parseEscapedString("\\xff", out), Error::None);
  EXPECT_EQ(out, "\xff");
  // These cover a lone backslash, an unknown letter, a missing digit, missing braces, empty braces
  // and the first value past the Unicode range.
  for (const char* bad : {"\\", "\\q", "\\x4", "\\u41", "\\u{}", "\\u{110000}"})
    EXPECT_EQ(parseEscapedString(bad, out), Error::InvalidString) << bad;
  EXPECT_EQ(parseEscapedString("\\u{D800}", out), Error::Utf8CannotEncodeSurrogateHalf);
}

TEST(WriteEscapedString, EscapesControlsAndInvalidUtf8) {
  std::string out;
  // The two bytes C3 A9 form a valid character and pass through, while the control byte and the
  // lone FF are escaped.
  writeEscapedString("\t\xC3\xA9\x01\xFF", out);
  EXPECT_EQ(out, "\\t\xC3\xA9\\x01\\xff");
  // Needed because writeEscapedString appends to what the string already holds.
  out.clear();
  writeEscapedString("\xE2\x80\xA8q\"", out);
  EXPECT_EQ(out, "\\xe2\\x80\\xa8q\\\"");
}

TEST(CommaListIterator, KeepsQuotedCommasAndChecksEscapes) {
  auto split = [](std::string_view text, Error* last = nullptr) {
    std::vector<std::string> items;
    CommaListIterator it(text);
    std::string_view item;
    Error err;
    // Leaving the loop at the first error is required: the iterator does not advance past it, so
    // going on would never end. Items found before the error are still returned.
    while (it.next(item, err)) {
      if (err != Error::None) {
        if (last) *last = err;
        break;
      }
      items.emplace_back(item);
    }
    return items;
  };
  // The quote marks remain in the item, since splitting does not decode.
  EXPECT_EQ(split("a,\"b,c\",d"), (std::vector<std::string>{"a", "\"b,c\"", "d"}));
  EXPECT_EQ(split("a,"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(split("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  Error e = Error::None;
  EXPECT_EQ(split("a,\"b", &e), (std::vector<std::string>{"a"}));
  EXPECT_EQ(e, Error::UnclosedQuote);
  // The returned items are ignored here; the check is on e, which each call overwrites with its
  // own error.
  split("a\\q", &e);
  EXPECT_EQ(e, Error::IllegalEscape);
  split("a\\", &e);
  EXPECT_EQ(e, Error::UnfinishedEscape);
}

}  // namespace
}  // namespace corvath::config
