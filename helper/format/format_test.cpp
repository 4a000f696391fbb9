/*
 * Expands formats and compares the text they give with literal results, from single escapes up to
 * loops over sessions and shell jobs. A fixture built on FormatWorld supplies options, sessions,
 * windows and panes, a tree from format_create holds the values, and expand or format_single gives
 * the text. The tests run in one process and share its global options, environment, log, cache of
 * kept steps and jobs, so a new test has to leave these fit for the ones after it. Jobs and redraw
 * timers move on only while the event loop runs, which is why the tests for them poll with
 * run_until.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <csignal>
#include <event2/event.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "helper/base/log.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/format/format_parse.h"
#include "helper/testing/format_test_util.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/job.h"
#include "helper/base/osdep.h"
#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/ipc/format_table.h"
#include "helper/ipc/format_loop.h"

namespace {

// A row of a table. Both pointers refer to string literals, so nothing is owned; tests whose
// expected text depends on the clock or on a temporary path use rows of their own.
struct Case {
  const char *format;
  const char *expected;
};

// One tree with entries that many tables share, so a changed value here changes expected results
// far below. The entry "inner" holds the text of a reference, "self" refers to itself, and "zero"
// is the one value besides an empty one that counts as false.
class Format : public FormatWorld {
 protected:
  void SetUp() override {
    FormatWorld::SetUp();
    // The flags are 0, so this is not a status line's tree: "#{A:a,b}" gives nothing on it. Tests
    // that need cycling make a second tree with FORMAT_STATUS_LINE.
    ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
    format_add(ft, "v", "abcdef");
    format_add(ft, "x", "ab");
    format_add(ft, "path", "/usr/lib/x.so");
    format_add(ft, "q", "a b'c");
    format_add(ft, "h", "a#b");
    format_add(ft, "inner", "#{v}");
    format_add(ft, "self", "#{E:self}");
    // format_add reads its third argument as a printf format, so this entry holds a single "%". A
    // value that has percent signs of its own goes in through "%s", as "pct" does further down.
    format_add(ft, "tf", "%%");
    format_add(ft, "zero", "0");
  }
  void TearDown() override {
    // The tree is freed while the world it was made in still stands.
    format_free(ft);
    FormatWorld::TearDown();
  }

  // EXPECT_EQ rather than ASSERT_EQ lets the rows after a failing one still run; the group and the
  // format in the message tell which row it was.
  void check(const char *group, const Case *cases, size_t n) {
    for (size_t i = 0; i < n; i++)
      EXPECT_EQ(expand(ft, cases[i].format), cases[i].expected)
          << group << ": " << cases[i].format;
  }

  struct format_tree *ft = nullptr;
};

// A reference that is never closed ends the result at the text before it, so "x#{version" gives
// "x". "#:" comes out unchanged although the scans step over it as a pair, and "##[x]" keeps both
// of its "#", unlike "##" on its own.
TEST_F(Format, EscapesAndStyleDirectives) {
  static const Case cases[] = {
      {"##", "#"},
      {"###{version}", "#3.8"},
      {"####", "##"},
      {"a#,b#}c", "a,b}c"},
      {"#:", "#:"},
      {"end#", "end"},
      {"x#{version", "x"},
      {"x#(echo", "x"},
      {"#[fg=#ff0000]", "#[fg=#ff0000]"},
      {"#[fg=#H]#h", "#[fg=#H]" },
      {"##[x]", "##[x]"},
      {"#Q", "#Q"},
      {"#{:version}", "3.8"},
      {"", ""},
  };
  // "#h" after the directive is an alias again (host_short), so compare only the directive.
  for (const Case &c : cases) {
    std::string got = expand(ft, c.format);
    // The directive "#[fg=#H]" is 8 characters long, and the "#H" inside it has to come out
    // unexpanded. What follows it is the host's name, which differs between machines.
    if (strcmp(c.format, "#[fg=#H]#h") == 0)
      EXPECT_EQ(got.substr(0, 8), c.expected);
    else
      EXPECT_EQ(got, c.expected) << c.format;
  }
}

// Matching is by glob and minds case unless "i" is given; "r" makes it a regular expression. With
// "p" the result is the matched positions counted from 0, so "ac" in "abc" gives "0,2", and empty
// text for no match. A comparison with one operand fails and ends the expansion there: "x#{==:a}y"
// loses its "y".
TEST_F(Format, ComparisonsAndMatching) {
  static const Case cases[] = {
      {"#{==:a,a}", "1"},         {"#{!=:a,b}", "1"},         {"#{<:a,b}", "1"},
      {"#{>:a,b}", "0"},          {"#{<=:a,a}", "1"},         {"#{>=:a,b}", "0"},
      {"x#{==:a}y", "x"},         {"#{==:#{v},abcdef}", "1"}, {"#{m:a*,abc}", "1"},
      {"#{m:A*,abc}", "0"},       {"#{m/i:A*,abc}", "1"},     {"#{m/r:^a.c$,abc}", "1"},
      {"#{m/ri:^A,abc}", "1"},    {"#{m/r:^b,abc}", "0"},     {"#{m/p:ac,abc}", "0,2"},
      {"#{m/p:zz,abc}", ""},      {"#{m/z:ac,abc}", "1"},     {"#{m/z:zz,abc}", "0"},
  };
  check("compare", cases, sizeof cases / sizeof cases[0]);
}

// A bare condition is a name to look up, not a literal. In "#{?0,a,1,b,c}" neither 0 nor 1 names
// anything, so both pairs are passed over and the last argument, "c", is left. In
// "#{?zero,a,v,b,c}" the entry "v" holds "abcdef", which is true, and gives "b". With no last
// argument, as in "#{?missing,yes}", the result is empty.
TEST_F(Format, TruthConditionalsAndBooleans) {
  static const Case cases[] = {
      {"#{!:0}", "1"},
      {"#{!:00}", "0"},
      {"#{!!:00}", "1"},
      {"#{!!:}", "0"},
      {"#{&&:1,0}", "0"},
      {"#{&&:1,1,1}", "1"},
      {"#{||:0,1}", "1"},
      {"#{||:0,}", "0"},
      {"#{?v,yes,no}", "yes"},
      {"#{?zero,yes,no}", "no"},
      {"#{?missing,yes,no}", "no"},
      {"#{?missing,yes}", ""},
      {"#{?0,a,1,b,c}", "c"},
      {"#{?#{==:a,a},yes,no}", "yes"},
      {"#{?zero,a,v,b,c}", "b"},
      {"#{?v,#{x},no}", "ab"},
      {"#{?v,a#,b,c}", "a,b"},
  };
  check("conditional", cases, sizeof cases / sizeof cases[0]);
  // Only null, the empty string and exactly "0" are false. "00" is true because its second
  // character is not the terminator, and " " because nothing is trimmed.
  EXPECT_FALSE(format_true(nullptr));
  EXPECT_FALSE(format_true(""));
  EXPECT_FALSE(format_true("0"));
  EXPECT_TRUE(format_true("00"));
  EXPECT_TRUE(format_true(" "));
}

// A replacement's value goes through its steps in one order, whatever order its modifiers are
// written in: expanded again, substituted, cut, padded, then measured. Each step applies to a
// conditional's chosen branch, and conditionals nest as deep as they go. A replacement that fails
// ends the expansion it is part of where it stands, a branch's or an inner format's, and the
// format around it goes on.
TEST_F(Format, NestedConditionalsAndTheStepsAfterTheirValue) {
  // Rows come in pairs with their modifiers swapped to show the fixed order. For
  // "#{s/b/cdef/;=3:x}" the value "ab" becomes "acdef" and is then cut to "acd"; cutting first
  // would give "acdef". For "inner", expanding first gives "abcdef", where the substitution finds
  // no "v"; substituting first would turn the text into "#{x}" and give "ab".
  static const Case cases[] = {
      {"#{?v,#{?zero,a,#{?missing,b,#{?x,c,d}}},e}", "c"},
      {"#{?#{?zero,0,1},#{?#{==:#{x},ab},yes,no},never}", "yes"},
      {"#{?#{&&:#{v},#{?zero,0,1}},#{?#{!:#{zero}},#{x},-},-}", "ab"},
      {"#{?#{m:a*,#{v}},#{=2:#{v}},#{n:v}}", "ab"},
      {"#{?#{m:z*,#{v}},#{=2:#{v}},#{n:v}}", "6"},
      {"#{?v,#{e|+:#{n:x},1},x}", "3"},
      {"#{=3:#{?v,#{v},x}}", "abc"},
      {"#{=/-2/<:#{?zero,x,#{?v,#{v},y}}}", "<ef"},
      {"#{p4:#{?v,#{?zero,no,#{x}},x}}", "ab  "},
      {"#{s/b/cdef/;=3:x}", "acd"},
      {"#{=3;s/b/cdef/:x}", "acd"},
      {"#{n;s/a/xyz/:x}", "4"},
      {"#{n;=2:v}", "2"},
      {"#{w;p5:x}", "5"},
      {"#{E;s/v/x/:inner}", "abcdef"},
      {"#{s/v/x/;E:inner}", "abcdef"},
      {"a#{?v,x#{R:ab}y,z}b", "axb"},
      {"a#{=1:#{R:ab}}b", "ab"},
  };
  check("nested", cases, sizeof cases / sizeof cases[0]);
}

// Without "f" the operands lose their fractions before the sum: 1.9 and 2.2 are added as 1 and 2,
// giving 3. With "f" the sum is 4.10, and a number of decimals after it, as in "f|0", gives 4. An
// unknown operator, a missing operand or one that is not a number gives nothing.
TEST_F(Format, ArithmeticAndRepeat) {
  static const Case cases[] = {
      {"#{e|+:1.9,2.2}", "3"},
      {"#{e|+|f:1.9,2.2}", "4.10"},
      {"#{e|+|f|0:1.9,2.2}", "4"},
      {"#{e|*:6,7}", "42"},
      {"#{e|/:7,2}", "3"},
      {"#{e|%:7,4}", "3"},
      {"#{e|m|f|1:7.5,2}", "1.5"},
      {"#{e|-:1,5}", "-4"},
      {"#{e|==:1,1.0}", "1"},
      {"#{e|!=:1,2}", "1"},
      {"#{e|>=|f:1.5,1.5}", "1.00"},
      {"#{e|<:2,1}", "0"},
      {"#{e|/|f:1,0}", "inf"},
      {"#{e|^:1,2}", ""},
      {"#{e|+:x,2}", ""},
      {"#{e|+:1}", ""},
      {"#{e|+|f|x:1,2}", ""},
      {"#{e|+:#{n:v},1}", "7"},
      {"#{R:ab,3}", "ababab"},
      {"#{R:ab,0}", ""},
      {"#{R:ab,10001}", ""},
      {"#{R:abcdefg,10000}", ""},
      {"a#{R:ab}b", "a"},
  };
  check("arithmetic", cases, sizeof cases / sizeof cases[0]);
  // 10000 is the largest count accepted; the table's 10001 gives nothing. The length of the result
  // counts too: seven letters at the same count would be 70000 characters, and that row is empty.
  EXPECT_EQ(expand(ft, "#{R:a,10000}").size(), 10000u);
}

// A marker is added only when something was cut, so "#{=/10/...:v}" leaves the six characters
// alone. A length that is not a number and a regular expression that does not compile leave the
// value as it was. "#{inner}" gives the entry's text unexpanded, since only "E" or "T" expands a
// value again, and "#{E:self}" runs into the depth limit with no text of its own to show.
TEST_F(Format, LengthPaddingAndText) {
  static const Case cases[] = {
      {"#{=3:v}", "abc"},
      {"#{=-3:v}", "def"},
      {"#{=/3/...:v}", "abc..."},
      {"#{=/-3/...:v}", "...def"},
      {"#{=/10/...:v}", "abcdef"},
      {"#{=x:v}", "abcdef"},
      {"#{p5:x}", "ab   "},
      {"#{p-5:x}", "   ab"},
      {"#{n:v}", "6"},
      {"#{w:v}", "6"},
      {"#{l:#{version}}", "#{version}"},
      {"#{l:a#,b}", "a,b"},
      {"#{a:65}", "A"},
      {"#{a:31}", ""},
      {"#{b:path}", "x.so"},
      {"#{d:path}", "/usr/lib"},
      {"#{q:q}", "a\\ b\\'c"},
      {"#{q/s:q}", "'a b'\\''c'"},
      {"#{q/e:h}", "a##b"},
      {"#{s/a/X/:v}", "Xbcdef"},
      {"#{s/A/X/i:v}", "Xbcdef"},
      {"#{s/(b)(c)/\\2\\1/:v}", "acbdef"},
      {"#{s/b/1/;s/c/2/:v}", "a12def"},
      {"#{s/[/X/:v}", "abcdef"},
      {"#{E:inner}", "abcdef"},
      {"#{inner}", "#{v}"},
      {"#{E:self}", ""},
      {"#{T:tf}", "%"},
      {"#{c:#ff0000}", "ff0000"},
      {"#{c:nonsense}", ""},
      {"#{c/f:none}", "\033[0m"},
      {"#{version;}", ""},
      {"#{C:foo}", "0"},
      {"#{A:a,b}", ""},
  };
  check("text", cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Format, TimeForms) {
  // A relative time is measured from the clock as the format is expanded: when the second changes
  // between giving the time and expanding it, the time reads a second older, and is read again.
  auto relative_to_now = [&](const char *name, long ago, auto add) {
    std::string text;
    // When the second changes on all five tries, the last text is returned and the caller's
    // comparison decides.
    for (int tries = 0; tries < 5; tries++) {
      const time_t start = time(nullptr);
      add(start - ago);
      text = expand(ft, (std::string("#{t/r:") + name + "}").c_str());
      if (time(nullptr) == start)
        break;
    }
    return text;
  };
  // Parts that are zero are left out: 90000 seconds are 86400 and 3600, hence "1d1h", and 3600
  // alone is "1h". An age of 0 still gives "0s".
  struct {
    long ago;
    const char *expected;
  } relative[] = {{90, "1m30s"}, {3600, "1h"}, {90000, "1d1h"}, {0, "0s"}};
  for (auto &r : relative) {
    std::string text = relative_to_now("t", r.ago, [&](time_t when) {
      struct timeval tv = {when, 0};
      format_add_tv(ft, "t", &tv);
    });
    EXPECT_EQ(text, r.expected) << r.ago;
  }
  time_t now = time(nullptr);
  struct timeval tv = {now - 100, 0};
  format_add_tv(ft, "t", &tv);
  std::string elapsed = expand(ft, "#{t/d:t}");
  // The second may change between reading the clock and expanding, so 101 is right as well. The
  // forms below print the stored time itself and can be compared exactly.
  EXPECT_TRUE(elapsed == "100" || elapsed == "101") << elapsed;
  EXPECT_EQ(expand(ft, "#{t/f/%s:t}"), std::to_string(now - 100));
  EXPECT_EQ(expand(ft, "#{t}"), std::to_string(now - 100));
  // The entry holds "0", which is not taken as a time, so the result is empty and not the start of
  // the epoch.
  EXPECT_EQ(expand(ft, "#{t:zero}"), "");

  // A time given as a plain string is read as seconds.
  EXPECT_EQ(relative_to_now("secs", 90,
                            [&](time_t when) { format_add(ft, "secs", "%lld", (long long)when); }),
            "1m30s");

  // 732 days back is more than a year ago whatever leap days fall between. The text depends on the
  // day the test runs, so only its length is checked; the caller frees it.
  char *pretty = format_pretty_time(now - 2 * 366 * 86400, 0);
  EXPECT_EQ(strlen(pretty), 5u) << pretty;
  free(pretty);
}

// Where a name is known in more than one place, the order decides: the built-in "version" beats
// the entry "shadow", and the entry "FOO" beats the environment's "bar".
TEST_F(Format, LookupOrderOptionsTableEntriesEnvironment) {
  options_set_string(global_s_options, "@user", 0, "%s", "mine");
  environ_set(global_environ, "FOO", 0, "%s", "bar");
  environ_set(global_environ, "GONE", 0, "%s", "x");
  // Clearing leaves the name in the environment without a value, which is different from a name
  // that was never set; the reference has to cope with it and give empty text.
  environ_clear(global_environ, "GONE");
  format_add(ft, "version", "shadow");
  format_add(ft, "FOO", "entry");

  EXPECT_EQ(expand(ft, "#{@user}"), "mine");
  EXPECT_EQ(expand(ft, "#{mouse}"), "1");
  EXPECT_EQ(expand(ft, "#{status}"), "on");
  EXPECT_EQ(expand(ft, "#{version}"), "3.8");
  EXPECT_EQ(expand(ft, "#{FOO}"), "entry");
  EXPECT_EQ(expand(ft, "#{GONE}"), "");
  EXPECT_EQ(expand(ft, "#{sixel_support}"), "0");
  EXPECT_EQ(expand(ft, "#{unknown_thing}"), "");

  // A replaced entry loses its time.
  struct timeval tv = {1000, 0};
  format_add_tv(ft, "t", &tv);
  format_add(ft, "t", "plain");
  // If the time given first were still used, this would give 1000.
  EXPECT_EQ(expand(ft, "#{t}"), "plain");
}

// The scan, the option-name check and the entry shortcuts skip work on the common paths; each
// case here is one where they could part from the plain rules.
TEST_F(Format, ShortcutsGiveTheSameResults) {
  options_set_string(global_s_options, "@x_y", 0, "%s", "user");
  format_add(ft, "neg", "%d", -42);
  // 4000000000 does not fit a signed 32-bit number; a shortcut that took "%u" for "%d" would print
  // -294967296.
  format_add(ft, "big", "%u", 4000000000U);
  format_add(ft, "pct", "%s", "50%#{v}");
  format_add(ft, "status-left-len", "entry");  // not an option: the entry answers
  static const Case cases[] = {
      {"#{@x_y}", "user"},
      {"#{buffer-limit}", "50"},
      {"#{window-status-separator}|#{status-justify}", " |left"},
      {"#{display-panes-color}", "themeblue"},
      {"#{display-panes-colour}", "themeblue"},
      {"#{status-format[0]}", "#[align=left"},
      {"#{command-alias[0]}", "split-pane=split-window"},
      {"#{command-alias[99]}", ""},
      {"#{Status}", ""},
      {"#{status-left-len}", "entry"},
      {"#{neg}|#{big}|#{pct}", "-42|4000000000|50%#{v}"},
      {"#{E:pct}", "50%abcdef"},
      {"#{s/b/X/:v}", "aXcdef"},
      {"#{s#b#X#:v}", ""},         // "#:" is an escape: the list never ends
      {"#{s}b}X}:v}", "b}X}:v}"},  // "}" ends the reference first
      {"#{?#{==:#{v},abcdef},y#,es,no}", "y,es"},
      {"#{?zero,a,#{?v,#{x}#},c}}", "ab}"},
      {"#{=/2/#{x}:v}", "abab"},  // the marker is expanded
      {"#{l:#{v}#,#}}", "#{v},}"},
  };
  for (const Case &c : cases) {
    std::string got = expand(ft, c.format);
    // The option's full text is long, so only its first 12 characters, "#[align=left", are
    // compared.
    if (strcmp(c.format, "#{status-format[0]}") == 0)
      got = got.substr(0, 12);
    EXPECT_EQ(got, c.expected) << c.format;
  }
}

// The plain scan the table-driven one must agree with.
static const char *reference_skip(const char *s, const char *end) {
  // Counts the open "#{". In "#{a}" it goes to 1, and back to 0 at the "}", which is returned when
  // "}" is an end character. A "}" with nothing open takes it to -1, and end characters after that
  // no longer match: "a}b," scanned for "," gives null.
  int brackets = 0;
  for (; *s != '\0'; s++) {
    if (*s == '#' && s[1] == '{')
      brackets++;
    // The test for the terminator is needed because strchr also finds the '\0' that ends its own
    // string. Without it a "#" at the end of the text would step onto the terminator, and the
    // loop's own step would then go past it.
    if (*s == '#' && s[1] != '\0' && strchr(",#{}:", s[1]) != nullptr) {
      s++;
      continue;
    }
    // The count drops before the end characters are compared, so the "}" that closes the outermost
    // reference is itself seen at count 0.
    if (*s == '}')
      brackets--;
    if (strchr(end, *s) != nullptr && brackets == 0)
      break;
  }
  return *s == '\0' ? nullptr : s;
}

TEST(FormatSkip, AgreesWithTheCharacterByCharacterScan) {
  // Ends of one character take the scan's shared table, and longer ones a table of their own. "}"
  // and "#" appear among them because these two stop the scan in any case and must end it only
  // when asked for.
  static const char *const ends[] = {"}", ",", "]", ":;", "/;:", "#;:", "};:"};
  static const char alphabet[] = "#{}:,;/]ab";
  // The seed is fixed, so the same 20000 texts are tried on every run and a failure can be
  // repeated.
  unsigned int seed = 12345;
  for (int round = 0; round < 20000; round++) {
    char text[24];
    // Lengths run from 0 to 22, which with the terminator fits the 24 bytes and includes the empty
    // text.
    size_t len = (size_t)(round % 23);
    for (size_t i = 0; i < len; i++) {
      // The product wraps, which is defined for unsigned numbers. The character is taken from the
      // bits above the 16th, as the low bits of such a generator repeat after a short cycle; the
      // "- 1" below keeps the alphabet's terminator out.
      seed = seed * 1103515245 + 12345;
      text[i] = alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    text[len] = '\0';
    // Both scans get the same text and return pointers into it, so equal pointers mean the same
    // stopping place, and two nulls mean that neither found an end.
    for (const char *end : ends)
      ASSERT_EQ(format_skip(text, end), reference_skip(text, end)) << text << " / " << end;
  }
}

TEST_F(Format, NestingStopsAtTheDepthLimit) {
  // Each level of "deep" adds a character and refers to itself again.
  format_add(ft, "deep", "x#{E:deep}");
  std::string out = expand(ft, "#{E:deep}");
  // Each level leaves one "x", so the length is the number of levels reached. The bounds, 41 to
  // 100, leave room for the exact limit to change; the reference that hits the limit adds nothing,
  // so only "x" may appear.
  EXPECT_GT(out.size(), 40u);
  EXPECT_LT(out.size(), 101u);
  EXPECT_EQ(out.find_first_not_of('x'), std::string::npos);
}

TEST_F(Format, CyclingOnlyOnStatusLines) {
  struct format_tree *status = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_STATUS_LINE);
  std::string v = expand(status, "#{A:a,b,c}");
  // Which of the three shows depends on the moment of the expansion.
  EXPECT_TRUE(v == "a" || v == "b" || v == "c") << v;
  EXPECT_EQ(expand(status, "#{A:}"), "");
  format_free(status);
  EXPECT_EQ(expand(ft, "#{A:a,b,c}"), "");
}

TEST_F(Format, TheTimeBudgetEndsAnExpansion) {
  // Doubling at every level would take 2^99 steps without the 100 ms budget.
  format_time_limit_ms = FORMAT_TIME_LIMIT_MS;
  format_add(ft, "bomb", "#{E:bomb}#{E:bomb}");
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  // "bomb" has no text besides its references, so when the limit cuts them off nothing is left.
  EXPECT_EQ(expand(ft, "#{E:bomb}"), "");
  clock_gettime(CLOCK_MONOTONIC, &b);
  // The monotonic clock does not jump when the wall clock is set. The bound is far above the
  // limit, so a slow machine passes, while an expansion that runs on does not.
  EXPECT_LT(b.tv_sec - a.tv_sec, 5);
}

// The world of the object tests: "alpha" has windows one, two and three at 1, 2 and 3, and "beta"
// has only window one, at 0, so that window belongs to two sessions. Window two has panes %1
// "left" and %2 "right".
class FormatObjects : public FormatWorld {
 protected:
  void SetUp() override {
    FormatWorld::SetUp();
    alpha = add_session("alpha", 1);
    beta = add_session("beta", 2);
    one = add_window("one", 1);
    two = add_window("two", 2);
    three = add_window("three", 3);
    link(alpha, one, 1);
    wl2 = link(alpha, two, 2);
    link(alpha, three, 3);
    link(beta, one, 0);
    // The current window is the middle one, so the loops have a neighbour on either side of it.
    alpha->curw = wl2;
    add_pane(one, 0, "first");
    p1 = add_pane(two, 1, "left");
    p2 = add_pane(two, 2, "right");
    // The second pane is the active one, so a test can tell the active pane from the first.
    two->active = p2;
    add_pane(three, 3, "third");
  }

  // format_single returns text the caller must free; it is copied into a string first. Objects
  // left null are filled in from those given: the session leads to its current window, and that to
  // its active pane.
  std::string single(const char *fmt, struct session *s, struct winlink *wl = nullptr,
                     struct window_pane *wp = nullptr) {
    char *out = format_single(nullptr, fmt, nullptr, s, wl, wp);
    std::string r = out;
    free(out);
    return r;
  }

  struct session *alpha, *beta;
  struct window *one, *two, *three;
  struct winlink *wl2;
  struct window_pane *p1, *p2;
};

TEST_F(FormatObjects, DefaultsFillTheCurrentWindowAndPane) {
  EXPECT_EQ(single("#S:#I.#D #W #T", alpha), "alpha:2.%2 two right");
  // These three flags tell what the caller gave, not what was filled in. With only a session the
  // first is set, although the window and the pane are known too; giving wl2 moves it to the
  // second, and p1 to the third.
  EXPECT_EQ(single("#{session_format}#{window_format}#{pane_format}", alpha), "100");
  EXPECT_EQ(single("#{session_format}#{window_format}#{pane_format}", alpha, wl2), "010");
  EXPECT_EQ(single("#{session_format}#{window_format}#{pane_format}", alpha, wl2, p1), "001");
  EXPECT_EQ(single("#{pane_id} #{pane_index} #{pane_active}", alpha, wl2, p1), "%1 0 0");
  EXPECT_EQ(single("#{kavro_clear_scrollback}", alpha), "1");
  EXPECT_EQ(single("#{kavro_clear_scrollback}", nullptr), "");
  EXPECT_EQ(single("#{session_windows} #{window_panes} #{server_sessions}", alpha), "3 2 2");
  // Window 2 is neither the first nor the last of three, but it is the current one, hence "001".
  EXPECT_EQ(single("#{window_start_flag}#{window_end_flag}#{window_active}", alpha), "001");
  EXPECT_EQ(single("#{window_linked} #{window_linked_sessions_list}", beta), "1 alpha,beta");
  EXPECT_EQ(single("#{N:three}#{N:four}#{N/s:beta}#{N/s:gamma}", alpha), "1010");
  // Without a session there is nowhere to look for a window by name, so the reference fails and
  // the "y" after it is lost.
  EXPECT_EQ(single("x#{N:three}y", nullptr), "x");
}

TEST_F(FormatObjects, AlertsAndStacks) {
  alpha->windows[1]->flags = WINLINK_BELL | WINLINK_SILENCE;
  alpha->windows[3]->flags = WINLINK_ACTIVITY;
  alpha->lastw = {alpha->windows[3], alpha->windows[1]};
  // Windows are listed by index with a mark for each alert: "!" for a bell, "~" for silence, "#"
  // for activity. The next variable gives the marks without the indexes.
  EXPECT_EQ(single("#{session_alerts}", alpha), "1!~,3#");
  EXPECT_EQ(single("#{session_alert}", alpha), "!~#");
  // The stack starts with the current window, 2, and goes on with lastw in its order, 3 and 1.
  // Positions count from 0, so window 1 is at 2.
  EXPECT_EQ(single("#{session_stack}", alpha), "2,3,1");
  EXPECT_EQ(single("#{window_stack_index}", alpha, alpha->windows[1]), "2");
}

// Fault: the debug log said "s=set wl=set wp=set" instead of which session, window and pane.
TEST_F(FormatObjects, TheDebugLogNamesTheObjectsOfATreeByTheirIds) {
  // mkdtemp writes the name it makes into this text, so it has to be an array and not a pointer to
  // a literal.
  char tmpl[] = "/tmp/vesk-format-log-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The log is looked for in the current directory, so the test works inside a directory of its
  // own and goes back before removing it.
  std::filesystem::current_path(dir);
  log_add_level();
  log_open("format");
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, nullptr, alpha, wl2, p1);
  format_free(ft);
  ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, nullptr, nullptr, nullptr, nullptr);
  format_free(ft);
  if (log_get_level() != 0)
    log_toggle("format");
  // Closing comes before reading, so that what was logged is in the file.
  log_close();
  char *name = log_file_name("format", (long)getpid());
  std::ifstream in(dir + "/" + name);
  free(name);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("format_defaults: ");
    // 17 is the length of "format_defaults: "; what follows it is the message alone.
    if (at != std::string::npos)
      got.push_back(line.substr(at + 17));
  }
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
  char s[16], wp[16];
  snprintf(s, sizeof s, "s=$%u", alpha->id);
  // "%%" prints the "%" that pane ids begin with and "%u" the number, so id 1 gives "wp=%1".
  snprintf(wp, sizeof wp, "wp=%%%u", p1->id);
  EXPECT_EQ(got, (std::vector<std::string>{"c=none", s, "wl=2", wp, "c=none", "s=none", "wl=none",
                                           "wp=none"}));
}

TEST_F(FormatObjects, WindowLoopsMarkNeighboursOfTheCurrentWindow) {
  options_set_string(one->options, "@tag", 0, "%s", "t1");
  // A second format after the comma is used for the current window or pane, so "1[2]3" marks
  // window 2. A "prev_" or "next_" name reads the neighbour: only window 2 has window one before
  // it, and so only it shows the tag "t1". loop_index counts from 0.
  static const Case cases[] = {
      {"#{W:#{window_index},[#{window_index}]}", "1[2]3"},
      {"#{W:#{window_before_active}#{window_after_active} }", "10 00 01 "},
      {"#{W:#{?next_window_index,#{next_window_index},-}}", "23-"},
      {"#{W:#{?prev_window_index,#{prev_window_index},-}}", "-12"},
      {"#{W:#{next_window_active}}", "10"},
      {"#{W:#{prev_@tag}.}", ".t1.."},
      {"#{W/r:#{window_index}}", "321"},
      {"#{W/n:#{window_name} }", "one three two "},
      {"#{W:#{loop_index}#{loop_last_flag} }", "00 10 21 "},
      {"#{P:#{pane_id},*#{pane_id}}", "%1*%2"},
      {"#{P/r:#{pane_title} }", "right left "},
      {"#{S:#{session_name} }", "alpha beta "},
      {"#{S/r:#{session_name} }", "beta alpha "},
  };
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, nullptr, alpha, nullptr, nullptr);
  for (const Case &c : cases)
    EXPECT_EQ(expand(ft, c.format), c.expected) << c.format;
  format_free(ft);

  struct format_tree *empty = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  // A loop with no session to go over fails as a reference does and ends the text at "a".
  EXPECT_EQ(expand(empty, "a#{W:x}b"), "a");
  EXPECT_EQ(expand(empty, "a#{P:x}b"), "a");
  format_free(empty);
}

TEST_F(FormatObjects, OptionAndEnvironmentLoops) {
  struct options_entry *o = options_default(one->options, options_search("pane-colours"));
  char *cause = nullptr;
  ASSERT_EQ(options_array_set(o, "1", "red", 0, &cause), 0);
  ASSERT_EQ(options_array_set(o, "2", "blue", 0, &cause), 0);
  options_set_string(one->options, "@a", 0, "%s", "x");

  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, nullptr, beta, nullptr, nullptr);
  // The tree is for "beta", whose window is the one given options above. The digits after a value
  // are first, last, end of loop and user option: "red" reads 1000 as the array's first item,
  // "blue" 0110 as both its last item and the loop's.
  EXPECT_EQ(expand(ft, "#{O/w:#{option_name}[#{option_array_key}]=#{option_value}"
                       "#{option_array_first}#{option_array_last}#{loop_last_flag}"
                       "#{option_is_user} }"),
            "@a[]=x0001 pane-colours[1]=red1000 pane-colours[2]=blue0110 ");
  EXPECT_EQ(expand(ft, "#{O/gp:x}"), "");

  environ_set(global_environ, "FOO", 0, "%s", "bar");
  environ_set(global_environ, "GONE", 0, "%s", "x");
  environ_clear(global_environ, "GONE");
  environ_set(global_environ, "SECRET", ENVIRON_HIDDEN, "%s", "s");
  // "GONE" was cleared but is still listed, with no value and the removed flag set. "SECRET" shows
  // its hidden flag and, as the last name, the loop's.
  EXPECT_EQ(expand(ft, "#{V/g:#{environ_name}=#{environ_value}#{environ_removed}"
                       "#{environ_hidden}#{loop_last_flag},}"),
            "FOO=bar000,GONE=100,SECRET=s011,");
  EXPECT_EQ(expand(ft, "#{V/x:y}"), "");
  EXPECT_EQ(expand(ft, "#{V/gs:y}"), "");
  format_free(ft);
}

// Expansions from kept steps must give what the character-by-character scan gives, the first
// time a text is seen and every time after.
TEST_F(FormatObjects, KeptStepsExpandAsTheScanDoes) {
  options_set_string(one->options, "@tag", 0, "%s", "t1");
  options_set_string(global_s_options, "status-right", 0, "%s", "#{=21:pane_title} #T #h#,");
  alpha->windows[1]->flags = WINLINK_BELL;
  static const char *const formats[] = {
      // Escapes, style directives and aliases inside and outside them.
      "##", "###{session_name}", "####", "#####[x]", "a#,b#}c", "#:", "end#", "x#{version",
      "x#(echo", "x#(echo (a)", "#[fg=#ff0000]#S", "#[fg=#H]#H#[bg=#I]#I#W", "##[x]#T", "#Q#q#",
      "#[fg=red#S", "#[a]#[b]#S]#S", "#{:version}", "plain text", "#",
      // Conditionals, nested, with escapes and booleans.
      "#{?window_active,on,off}", "#{?missing,yes}", "#{?0,a,1,b,c}", "#{?v,a#,b,c}",
      "#{?#{==:#{session_name},alpha},#{?window_active,#{window_name},-},x}",
      "#{?#{&&:#{window_active},#{!=:#{pane_title},x}},[#{pane_title}],}",
      "#{||:0,#{window_active}}#{&&:1,}#{!:0}#{!!:00}", "#{?zero,a,#{?v,#{x}#},c}}",
      // Loops over windows, sessions and panes with neighbours and styles.
      "#{W:#{window_index},[#{window_index}]}",
      ("#{W:#[range=window|#{window_index}]#I:#W#{?window_flags,#F, }#{?loop_last_flag,,|},"
       "#[list=focus]<#I:#W>#{?loop_last_flag,,|}}"),
      "#{W:#{?next_window_index,#{next_window_index},-}#{prev_@tag}}",
      "#{W/r:#{window_index}}#{W/n:#{window_name} }", "#{S:#{session_name} ,*#S }",
      "#{P:#{pane_id},*#{pane_id}}", "#{S:#{W:#{P:#{pane_title}.}}}", "a#{W:x}b#{P:y}c",
      // Modifiers.
      "#{=3:session_name}#{=/-3/...:window_name}#{p5:window_index}|#{p-5:window_index}",
      "#{n:session_name}#{w:session_name}#{l:#{v}#,#}}#{a:65}#{b:pane_current_path}",
      "#{q:pane_title}#{q/h:session_alert}#{s/a/X/:session_name}#{s/l/1/;s/p/2/:session_name}",
      "#{e|+:#{window_index},1}#{e|*|f|1:2,3}#{R:ab,3}#{R:ab}after", "#{==:a}x#{m/r:^a,abc}",
      "#{T;=/#{status-left-length}:status-left}#{E:window-status-style}",
      "#{T:window-status-current-format}|#{E:status-right}", "#{E:status-format[0]}",
      "#{E:status-format[1]}", "#{c:red}#{N:three}#{N/s:gamma}#{C:x}#{A:a}",
      // References ending the scan where they fail.
      "a#{W:x}b", "#{?v,x", "#{R:}tail", "#{e|+:1}#{compare}#{==:}left",
  };
  // It is a status line's tree so that "#{A:a}" expands too; with one choice, the clock cannot
  // change its result between two expansions.
  struct format_tree *tree = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_STATUS_LINE);
  format_defaults(tree, nullptr, alpha, nullptr, nullptr);
  format_add(tree, "v", "abcdef");
  format_add(tree, "x", "ab");
  format_add(tree, "zero", "0");
  for (const char *f : formats) {
    // With the cache off, the plain scan gives the text to compare with. The cache is then turned
    // on and emptied, so the first expansion has to make its steps and the second can use them.
    format_parse_cache_enable(0);
    std::string scanned = expand(tree, f);
    format_parse_cache_enable(1);
    format_parse_cache_clear();
    EXPECT_EQ(expand(tree, f), scanned) << "first: " << f;
    EXPECT_EQ(expand(tree, f), scanned) << "kept: " << f;
  }
  // More texts than are kept: the cache empties itself, also while a conditional uses its own.
  for (int i = 0; i < FORMAT_PARSE_MAX_TEXTS + 100; i++) {
    // With i at 5 the conditional gives "6,alpha" and the loop over windows 1 to 3 adds "15", "25"
    // and "35", in all "6,alpha152535". The number makes every text new, so the cache fills up.
    std::string f = "#{?zero,x,#{e|+:" + std::to_string(i) + ",1}#,#S}#{W:#I" +
                    std::to_string(i) + "}";
    format_parse_cache_enable(0);
    std::string scanned = expand(tree, f.c_str());
    format_parse_cache_enable(1);
    ASSERT_EQ(expand(tree, f.c_str()), scanned) << f;
    // Comparing with a text built here as well catches a mistake that both ways of expanding would
    // share.
    ASSERT_EQ(scanned, std::to_string(i + 1) + ",alpha1" + std::to_string(i) + "2" +
                           std::to_string(i) + "3" + std::to_string(i));
  }
  format_free(tree);
}

TEST_F(FormatObjects, SearchFindsNothingWithoutAScreen) {
  EXPECT_EQ(single("#{C:left}", alpha), "0");
}

// What the server gives its jobs: an environment, and the reaping of their processes on SIGCHLD
// (a job completes only once its process is known to have ended). Only for the test that makes
// it, so that no other test's children are reaped behind its back.
struct JobWorld {
  struct event *sigchld = nullptr;
  // Members are set before the constructor's body runs, so this keeps the environment from before
  // the body replaces it.
  struct environ *saved = global_environ;
  // Remembers whether the options were missing, so that the destructor frees only options made
  // here.
  bool own_options = global_options == nullptr;
  JobWorld() {
    if (osdep_event_base() == nullptr)
      osdep_event_init();
    if (own_options)
      test_global_options_create();
    global_environ = environ_create();
    sigchld = evsignal_new(osdep_event_base(), SIGCHLD, reap, nullptr);
    evsignal_add(sigchld, nullptr);
  }
  ~JobWorld() {
    evsignal_del(sigchld);
    event_free(sigchld);
    environ_free(global_environ);
    global_environ = saved;
    if (own_options)
      test_global_options_free();
  }
  static void reap(int, short, void *) {
    int status;
    pid_t pid;
    // Several children may end behind one SIGCHLD, so this goes on until waitpid has no more to
    // report. WNOHANG keeps it from blocking the event loop on a child that still runs.
    while ((pid = waitpid(-1, &status, WNOHANG | WUNTRACED)) > 0)
      job_check_died(pid, status);
  }
};

// Runs the event loop until the condition holds or a few seconds pass.
template <typename F>
static bool run_until(F done) {
  struct event_base *base = osdep_event_base();
  // At most 300 turns of 10 ms, about 3 seconds. The condition is asked before each turn, and a
  // condition that expands a format also starts its job that way.
  for (int i = 0; i < 300 && !done(); i++) {
    struct timeval tv = {0, 10000};
    event_base_loopexit(base, &tv);
    event_base_dispatch(base);
  }
  // Asked once more, so that a condition met in the last turn still counts.
  return done();
}

TEST(FormatJobs, CommandsRunInTheBackgroundAndKeepTheirLastLine) {
  JobWorld world;
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  // The first expansion only starts the job.
  EXPECT_EQ(expand(ft, "#(printf 'a\\nlast\\n')"), "");
  EXPECT_TRUE(run_until([&] {
    return expand(ft, "#(printf 'a\\nlast\\n')") == "last";
  }));

  // Output without a newline is shown whole when the command ends.
  EXPECT_TRUE(run_until([&] { return expand(ft, "#(printf 'x y')") == "x y"; }));
  format_free(ft);

  struct format_tree *nojobs = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_NO_JOBS);
  // Without jobs the command gives empty text but does not fail: the "b" after it is kept.
  EXPECT_EQ(expand(nojobs, "a#(echo no)b"), "ab");
  format_free(nojobs);
  format_tidy_jobs();
  format_lost_client(nullptr);
}

// A value in a #() command is data: a title with shell code in it is printed, never run.
TEST(FormatJobs, ValuesInCommandsAreQuoted) {
  JobWorld world;
  char dir[] = "/tmp/vesk-jobq-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string marker = std::string(dir) + "/ran";
  // Left unquoted, the ";" would start a second command and "$(...)" a third, and either would
  // create the marker. In single quotes the whole title is one word for printf.
  std::string title = "t;touch " + marker + "$(touch " + marker + ")";
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_add(ft, "title", "%s", title.c_str());
  expand(ft, "#(printf %s #{title})");
  EXPECT_TRUE(run_until([&] { return expand(ft, "#(printf %s #{title})") == title; }));
  struct stat sb;
  EXPECT_NE(stat(marker.c_str(), &sb), 0);
  format_free(ft);
  format_tidy_jobs();
  format_lost_client(nullptr);
  unlink(marker.c_str());
  rmdir(dir);
}

// The processes this thread has started and not yet reaped.
static std::string unreaped_children() {
  // The kernel lists here the children that this very thread started, ended ones included until
  // they are reaped.
  std::string path = "/proc/self/task/" + std::to_string(gettid()) + "/children";
  FILE *f = fopen(path.c_str(), "r");
  if (f == nullptr)
    return "(no " + path + ")";
  std::string pids;
  char buf[256];
  while (fgets(buf, sizeof buf, f) != nullptr)
    pids += buf;
  fclose(f);
  return pids;
}

// Past the time limit a command's text may be cut anywhere, and what is left is not the command
// written: it never starts, and the same command starts once its text expands in time.
TEST(FormatJobs, ACommandCutShortByTheTimeLimitNeverStarts) {
  JobWorld world;
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  // Doubling at every level runs past the limit in the middle of the command's text.
  format_add(ft, "bomb", "#{E:bomb}#{E:bomb}");
  const char *cmd = "#(printf cut-%s #{E:bomb})";
  // The list is compared with the one after the expansion, not with an empty one, as children of
  // earlier tests may still be there.
  std::string before = unreaped_children();
  EXPECT_EQ(expand(ft, cmd), "");
  EXPECT_EQ(unreaped_children(), before);

  format_add(ft, "bomb", "whole");
  // With the entry replaced, the same format now gives the command printf cut-%s 'whole', which
  // expands in time and is started.
  EXPECT_TRUE(run_until([&] { return expand(ft, cmd) == "cut-whole"; }));
  format_free(ft);
  format_tidy_jobs();
  format_lost_client(nullptr);
}

}  // namespace

namespace {

TEST(FormatTable, KeysAreSortedForTheBinarySearch) {
  unsigned int n;
  const struct format_table_entry *table = format_table_first(&n);
  // Neighbours must be strictly in order, which rules out a key that stands twice as well.
  for (unsigned int i = 1; i < n; i++)
    EXPECT_LT(strcmp(table[i - 1].key, table[i].key), 0) << table[i].key;
  // The address is compared, so a lookup has to return the table's own entry; the first and last
  // keys, the edges of a binary search, are tried too.
  for (unsigned int i = 0; i < n; i++)
    EXPECT_EQ(format_table_get(table[i].key), &table[i]);
  EXPECT_EQ(format_table_get("zzz"), nullptr);
}

class FormatScreen : public FormatWorld {};

TEST_F(FormatScreen, PaneScreenVariables) {
  struct session *s = add_session("main", 1);
  struct window *w = add_window("a", 1);
  struct window_pane *wp = add_pane(w, 1, "t");
  link(s, w, 0);
  // screen_init sets up the screen anew, so the title the pane got in add_pane is freed first or
  // it would be lost.
  free(wp->base.title);
  screen_init(&wp->base, 20, 3, 50);
  // With both extended key bits set at once neither single mode applies, and pane_key_mode reads
  // "VT10x".
  wp->base.mode |= MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2 | MODE_BRACKETPASTE;
  wp->base.mode &= ~MODE_CURSOR_BLINKING_SET;
  wp->base.cursor_style = SCREEN_CURSOR_BAR;
  wp->base.cx = 4;
  wp->base.progress_state = 3;
  options_set_number(w->options, "pane-border-status", 1);
  // With pane-border-status at 1, a pane that starts at row 1 still counts as at the top.
  wp->yoff = 1;

  char *out = format_single(nullptr,
                            "#{pane_key_mode}|#{cursor_shape}|#{cursor_x},#{cursor_y}|"
                            "#{pane_tabs}|#{pane_pb_state}|#{history_limit}|#{pane_at_top}|"
                            "#{bracket_paste_flag}",
                            nullptr, s, nullptr, nullptr);
  EXPECT_STREQ(out, "VT10x|bar|4,0|8,16|indeterminate|50|1|1");
  free(out);

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &wp->base);
  // Column 0 of row 2, counted from 0. The search below numbers lines from 1, so a hit reads 3 and
  // no hit reads 0: "30330" is found, absent, found by pattern, found ignoring case, and not found
  // in capitals.
  screen_write_cursormove(&ctx, 0, 2, 0);
  screen_write_puts(&ctx, &grid_default_cell, "%s", "needle here");
  screen_write_stop(&ctx);
  out = format_single(nullptr, "#{C:needle}#{C:absent}#{C/r:^ne+dle}#{C/i:NEEDLE}#{C:NEEDLE}",
                      nullptr, s, nullptr, nullptr);
  EXPECT_STREQ(out, "30330");
  free(out);

  // 2004 is the terminal mode for bracketed paste, set above; 12 is the blinking cursor, whose
  // flag was cleared.
  out = format_single(nullptr, "#{pane_private_modes}", nullptr, s, nullptr, nullptr);
  EXPECT_EQ(std::string(out).find("12"), std::string::npos) << out;
  EXPECT_NE(std::string(out).find("2004"), std::string::npos) << out;
  free(out);
  screen_free(&wp->base);
  // The pane lives on after the test's body, so the pointers just freed are cleared from it.
  wp->base = {};
}

}  // namespace

namespace {

// The queue's callback returns only a status, so the expanded text is handed to the test through
// this variable.
static std::string traced;

static enum cmd_retval expand_traced(struct cmdq_item *item, void *) {
  struct format_tree *ft = format_create(nullptr, item, FORMAT_NONE, FORMAT_TRACE);
  format_add(ft, "deep", "x#{E:deep}");
  // The references nest deeper than 10, the depth at which format_log1 stops counting up for the
  // trace. FORMAT_TRACE together with an item makes it print even when the log is off.
  traced = expand(ft, "#{=3:#{E:deep}}");
  format_free(ft);
  return CMD_RETURN_NORMAL;
}

TEST(FormatTrace, TracedExpansionsStillExpand) {
  // Appending only queues the callback; cmdq_next runs it, and until then the result is empty.
  cmdq_append(nullptr, cmdq_get_callback(expand_traced, nullptr));
  cmdq_next(nullptr);
  EXPECT_EQ(traced, "xxx");
}

}  // namespace

namespace {

TEST(FormatCycle, AStatusLineThatCyclesIsRedrawnSoon) {
  if (osdep_event_base() == nullptr)
    osdep_event_init();
  struct client *c = new client();
  // The test holds a reference itself, so the one the tree takes and drops is not the last. The
  // count is back at 1 once the tree is freed.
  c->references = 1;
  struct format_tree *ft = format_create(c, nullptr, FORMAT_NONE, FORMAT_STATUS_LINE);
  std::string v = expand(ft, "#{A:a,b}");
  EXPECT_TRUE(v == "a" || v == "b") << v;
  format_free(ft);
  EXPECT_EQ(c->references, 1);
  EXPECT_TRUE(run_until([&] { return (c->flags & CLF_REDRAW_STATUS) != 0; }));
  // This goes before the delete, so that nothing kept for the client outlives it.
  format_lost_client(c);
  delete c;
}

}  // namespace

namespace {

TEST(FormatJobs, AnUnchangedCommandStartsOnceASecondAndShowsWhenNotReady) {
  JobWorld world;
  char path[] = "/tmp/vesk-format-job-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_NE(fd, -1);
  close(fd);
  // Each start of the command adds a line to the file, so the lines count the starts. The sleep
  // keeps it running past the last expansion.
  std::string cmd = std::string("#(echo run >> ") + path + "; sleep 5)";

  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  EXPECT_EQ(expand(ft, cmd.c_str()), "");
  EXPECT_EQ(expand(ft, cmd.c_str()), "");
  // Wait past the "not ready" delay while the command still runs.
  struct timespec ts = {2, 200000000};
  nanosleep(&ts, nullptr);
  std::string shown = expand(ft, cmd.c_str());
  // rfind with position 0 can only match at the start, so this asks whether the text begins this
  // way.
  EXPECT_EQ(shown.rfind("<'echo run >> ", 0), 0u) << shown;
  EXPECT_NE(shown.find("' not ready>"), std::string::npos) << shown;
  format_free(ft);

  FILE *f = fopen(path, "r");
  ASSERT_NE(f, nullptr);
  int lines = 0;
  char buf[64];
  while (fgets(buf, sizeof buf, f) != nullptr)
    lines++;
  fclose(f);
  unlink(path);
  // Two expansions came at once and one 2.2 seconds later, yet there was one start: a command that
  // still runs is not started again.
  EXPECT_EQ(lines, 1);
  format_lost_client(nullptr);
}

}  // namespace

namespace {

// Runs text with /bin/sh and gives what it printed.
std::string run_shell(const std::string &text) {
  FILE *f = popen(text.c_str(), "r");
  if (f == nullptr)
    return "(popen failed)";
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  pclose(f);
  return out;
}

// A value a program controls (a title, a path) substituted into a shell command is data wherever
// it lands: each command prints the value back whole, and nothing it holds runs.
TEST(FormatShell, ValuesAreQuotedForWhereTheyLand) {
  char dir[] = "/tmp/vesk-shell-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string marker = std::string(dir) + "/ran";
  // Holds both kinds of quotes, both forms of command substitution, a backslash, ";", "*", a
  // newline and the very sequence '\'' that the quoting itself uses.
  const std::string value = "a'b\"c$(touch " + marker + ")`touch " + marker +
                            "`d\\e f;g*\nh'\\''";
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_add(ft, "v", "%s", value.c_str());
  format_add(ft, "yes", "1");

  struct {
    const char *fmt;
    std::string printed;
  } cases[] = {
      {"printf '%s|' #{v}", value + "|"},
      {"printf '%s|' \"#{v}\"", value + "|"},
      {"printf '%s|' '#{v}'", value + "|"},
      {"printf '%s|' x#{v}y", "x" + value + "y|"},
      {"printf '%s|' \\#{v}", value + "|"},
      {"printf '%s|' \"[$(printf %s #{v})]\"", "[" + value + "]|"},
      {"printf '%s|' \"[`printf %s #{v}`]\"", "[" + value + "]|"},
      // A conditional's branches are the format's own text: their quotes count.
      {"printf '%s|' #{?yes,\"<#{v}>\",no}", "<" + value + ">|"},
      {"printf '%s|' #{?#{v},'#{v}',no}", value + "|"},
      // A changed value is still one value.
      {"printf '%s|' #{=3:v}", "a'b|"},
      {"printf '%s|' #{?yes,#{v},no}x", value + "x|"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fmt);
    char *cmd = format_expand_shell(ft, c.fmt, 0);
    EXPECT_EQ(run_shell(cmd), c.printed) << cmd;
    free(cmd);
  }
  struct stat sb;
  EXPECT_NE(stat(marker.c_str(), &sb), 0) << "a value ran as a command";
  unlink(marker.c_str());
  rmdir(dir);

  // The format's own text is kept as it is.
  char *own = format_expand_shell(ft, "echo \"$HOME\" '#{yes}' $(date) #{yes}", 0);
  // Inside the format's own single quotes the value 1 goes in bare, while outside any quotes it
  // gets a pair of its own. "$HOME" and "$(date)" belong to the format and are left for the shell.
  EXPECT_STREQ(own, "echo \"$HOME\" '1' $(date) '1'");
  free(own);
  format_free(ft);
}

}  // namespace
