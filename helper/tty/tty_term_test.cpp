/*
 * Checks the path from "name=value" texts to a finished terminal description, and the features
 * laid on top of it. Most tests hand a terminal name and a list of texts to TestTty, which opens a
 * client terminal, then query the resulting tty_term by code. Overrides and server features come
 * from the global options, so a test that needs them sets them before opening the terminal.
 * Expansion tests repeat their queries, so that remembered answers are compared as well as fresh
 * ones.
 */
#include "helper/tty/tty_term.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/tty/tty_features.h"
#include "helper/testing/tty_test_util.h"

namespace {

// Options are rebuilt around each test, so array entries set by one do not reach the next. They
// must exist before a terminal is opened, and TestTty objects local to a test are gone before
// TearDown frees them.
class TtyTerm : public ::testing::Test {
 protected:
  void SetUp() override { test_global_options_create(); }
  void TearDown() override { test_global_options_free(); }
};

TEST_F(TtyTerm, ReadsTerminfoAndBuildsEveryCode) {
  ASSERT_EQ(tty_term_ncodes(), 236u);
  // First row, last row and some between: a table row missing or misplaced against the enum would
  // shift the names after it and show up here.
  EXPECT_STREQ(tty_term_codes[TTYC_ACSC].name, "acsc");
  EXPECT_STREQ(tty_term_codes[TTYC_KDC2].name, "kDC");
  EXPECT_STREQ(tty_term_codes[TTYC_KEND].name, "kend");
  EXPECT_STREQ(tty_term_codes[TTYC_XT].name, "XT");

  // Depends on the machine's terminfo database having an xterm-256color entry; with an empty list
  // the test stops at the next line.
  std::vector<std::string> caps = TestTty::read_caps("xterm-256color");
  ASSERT_FALSE(caps.empty());
  // Each text is "name=value" in code order; numbers in decimal, flags as 1 or 0.
  bool colours = false;
  for (const std::string &cap : caps) {
    ASSERT_NE(cap.find('='), std::string::npos) << cap;
    if (cap == "colors=256")
      colours = true;
  }
  EXPECT_TRUE(colours);

  TestTty t;
  // open_terminal returns the failure text, or an empty one on success. This has to be an ASSERT,
  // since term is null after a failure and is dereferenced below.
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  struct tty_term *term = t.tty->term;
  EXPECT_STREQ(tty_term_string(term, TTYC_CLEAR), "\033[H\033[2J");
  EXPECT_EQ(tty_term_number(term, TTYC_COLORS), 256);
  EXPECT_TRUE(tty_term_flag(term, TTYC_AM));
  EXPECT_FALSE(term->flags & TERM_NOAM);
  // "clear" begins with CSI: the terminal is xterm-like and gets bpaste, focus and title.
  EXPECT_TRUE(term->flags & TERM_VT100LIKE);
  EXPECT_STREQ(tty_term_string(term, TTYC_ENBP), "\033[?2004h");
  EXPECT_STREQ(tty_term_string(term, TTYC_ENFCS), "\033[?1004h");
  EXPECT_STREQ(tty_term_string_ii(term, TTYC_CUP, 4, 9), "\033[5;10H");
  EXPECT_STREQ(tty_term_string_i(term, TTYC_SETAF, 196), "\033[38;5;196m");
  EXPECT_STREQ(tty_term_describe(term, TTYC_COLORS), "  13: colors: (number) 256");
  EXPECT_STREQ(tty_term_describe(term, TTYC_XT), " 235: XT: (flag) true");
  EXPECT_TRUE(tty_term_has_name(term, "cup"));
  EXPECT_FALSE(tty_term_has_name(term, "nonsense"));
}

TEST_F(TtyTerm, UnknownTerminalIsRefusedByTheClient) {
  char **caps;
  unsigned int ncaps;
  char *cause = nullptr;
  // On -1 only cause is looked at: caps and ncaps were never initialised here, so they must not be
  // read or freed. The message belongs to the caller, who frees it.
  ASSERT_EQ(tty_term_read_list("no-such-terminal-here", -1, &caps, &ncaps, &cause), -1);
  EXPECT_STREQ(cause, "missing or unsuitable terminal: no-such-terminal-here");
  free(cause);
}

TEST_F(TtyTerm, MinimalAndMissingCapabilities) {
  {
    TestTty t;
    ASSERT_EQ(t.open_terminal("dumb2", {"clear=\033[H\033[J", "cup=\033[%i%p1%d;%p2%dH"}), "");
    // Nothing was sent for "am", and absence counts as no automatic margins, just as "am=0" does.
    EXPECT_TRUE(t.tty->term->flags & TERM_NOAM);
    // The built-in ACS map.
    EXPECT_EQ(t.tty->term->acs[static_cast<unsigned char>('q')][0], '-');
    EXPECT_EQ(t.tty->term->acs[static_cast<unsigned char>('x')][0], '|');
  }
  {
    TestTty t;
    EXPECT_EQ(t.open_terminal("nocup", {"clear=\033[H\033[J"}), "terminal does not support cup");
    EXPECT_EQ(t.tty->term, nullptr);
  }
  {
    TestTty t;
    EXPECT_EQ(t.open_terminal("noclear", {"cup=\033[%i%p1%d;%p2%dH"}),
              "terminal does not support clear");
  }
}

TEST_F(TtyTerm, ReceivedValues) {
  TestTty t;
  // Bad entries must not stop the terminal from opening. Padding such as "$<5>" is cut off, even
  // when unclosed as in "$<2", while the lone "$" in "a$b" stays. A number that does not parse
  // leaves colors absent, and an empty or unknown name is passed over.
  ASSERT_EQ(t.open_terminal("odd", {"clear=x", "cup=y", "am=0", "el=\033[K$<5>", "ed=a$b",
                                    "colors=bad", "=skipped", "bel=\007$<2", "nosuchcap=1"}),
            "");
  struct tty_term *term = t.tty->term;
  // A false "am" is present and false, so automatic margins stay off.
  EXPECT_TRUE(tty_term_has(term, TTYC_AM));
  EXPECT_FALSE(tty_term_flag(term, TTYC_AM));
  EXPECT_TRUE(term->flags & TERM_NOAM);
  EXPECT_STREQ(tty_term_string(term, TTYC_EL), "\033[K");
  EXPECT_STREQ(tty_term_string(term, TTYC_ED), "a$b");
  EXPECT_STREQ(tty_term_string(term, TTYC_BEL), "\007");
  EXPECT_FALSE(tty_term_has(term, TTYC_COLORS));
  // "clear" that does not begin with CSI and no XT: not xterm-like.
  EXPECT_FALSE(term->flags & TERM_VT100LIKE);
}

TEST_F(TtyTerm, OverridesAndColourTerm) {
  struct options_entry *o = options_get_only(global_options, "terminal-overrides");
  char *cause = nullptr;
  ASSERT_EQ(options_array_set(o, "10", "xterm*:Tc@:Ms@", 0, &cause), 0);
  // Splits into the pattern "a:b" and the edit "am": the doubled colon is part of the pattern, the
  // single one ends it.
  ASSERT_EQ(options_array_set(o, "11", "a::b:am", 0, &cause), 0);

  std::vector<std::string> caps = {"clear=\033[H\033[2J", "cup=\033[%i%p1%d;%p2%dH", "Tc=1",
                                   "Ms=\033]52;%p1%s;%p2%s\007"};
  {
    TestTty t;
    ASSERT_EQ(t.open_terminal("xterm-test", caps), "");
    EXPECT_FALSE(tty_term_has(t.tty->term, TTYC_TC));
    EXPECT_FALSE(tty_term_has(t.tty->term, TTYC_MS));
  }
  {
    // A doubled colon in a pattern matches a single colon; "am" named alone becomes true.
    TestTty t;
    // The terminal itself says "am=0", so both checks hold only if overrides are applied before
    // TERM_NOAM is decided.
    ASSERT_EQ(t.open_terminal("a:b", {"clear=\033[H", "cup=x", "am=0"}), "");
    EXPECT_TRUE(tty_term_flag(t.tty->term, TTYC_AM));
    EXPECT_FALSE(t.tty->term->flags & TERM_NOAM);
  }
  {
    // Tc without setrgbf asks for RGB, which brings setrgbf.
    TestTty t;
    // "other" matches neither override pattern, so the Tc that was removed from "xterm-test"
    // survives here.
    ASSERT_EQ(t.open_terminal("other", caps), "");
    EXPECT_TRUE(t.tty->term->flags & TERM_RGBCOLOURS);
    EXPECT_STREQ(tty_term_string_iii(t.tty->term, TTYC_SETRGBF, 1, 2, 3), "\033[38;2;1;2;3m");
  }
}

// Expansions are remembered by capability string and parameters: each must still be the one
// asked for, and a terminal opened after another has gone (whose strings may take the same
// addresses) must not be answered with the other's text.
TEST_F(TtyTerm, RememberedExpansionsMatchTheirCapabilityAndParameters) {
  for (int round = 0; round < 4; round++) {
    bool vt = round % 2 == 0;
    // Declared inside the loop so that one description is gone before the next round creates its
    // own. The two cuf texts are equally long, which makes reuse of the same address likelier.
    TestTty t;
    std::string cup = vt ? "cup=\033[%i%p1%d;%p2%dH" : "cup=\033[%p1%d;%p2%df";
    std::string cuf = vt ? "cuf=\033[%p1%dC" : "cuf=\033[%p1%da";
    ASSERT_EQ(t.open_terminal("memo", {"clear=\033[H", cup, cuf}), "");
    struct tty_term *term = t.tty->term;
    char want[32];
    // Each pass asks for 40 rows by 67 columns, 2680 cup expansions, with the same parameters both
    // times, so the second can meet remembered results.
    for (int pass = 0; pass < 2; pass++) {
      for (int y = 0; y < 40; y++) {
        for (int x = 0; x < 200; x += 3) {
          // Only the first form has %i. For y = 4 and x = 9 it gives "\033[5;10H", the other
          // "\033[4;9f".
          if (vt)
            snprintf(want, sizeof want, "\033[%d;%dH", y + 1, x + 1);
          else
            snprintf(want, sizeof want, "\033[%d;%df", y, x);
          ASSERT_STREQ(tty_term_string_ii(term, TTYC_CUP, y, x), want) << round << ": " << y
                                                                        << "," << x;
        }
        // Shares its first parameter with the cup calls just made, so an answer remembered by
        // parameter alone would be the wrong capability's text.
        snprintf(want, sizeof want, vt ? "\033[%dC" : "\033[%da", y);
        ASSERT_STREQ(tty_term_string_i(term, TTYC_CUF, y), want);
      }
    }
  }
}

// Capabilities of plain text and numbers printed as they are pushed are expanded without
// terminfo's general machine, anything else by terminfo: both as terminfo defines them.
TEST_F(TtyTerm, NumberCapabilitiesExpandAsTerminfoDefines) {
  TestTty t;
  ASSERT_EQ(t.open_terminal(
                "expand",
                {"clear=\033[H", "cup=\033[%i%p1%d;%p2%dH", "setrgbf=\033[38:2::%p1%d:%p2%d:%p3%dm",
                 "setrgbb=%%%p3%d/%p2%d/%p1%d%%", "cuf=\033[%p1%{1}%+%dC",
                 "setaf=\033[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", "cud=\033[%p1%dB",
                 // More pieces than a simple capability is read into, and one longer than its
                 // expansions: both left to terminfo, with the same text.
                 "cuu=%p1%d;%p1%d;%p1%d;%p1%d;%p1%d;%p1%d;%p1%d;%p1%d;%p1%d;%p1%dA",
                 "cub=" + std::string(130, 'x') + "%p1%dD", "csr=%%%i%p1%d%%%p2%d%%"}),
            "");
  struct tty_term *term = t.tty->term;
  // nparams picks the call, and parameters beyond it are 0 and unused. setrgbb prints its
  // parameters in reverse, so 1, 22, 333 give "%333/22/1%". setaf branches at 8: 3 gives "3" then
  // "3", while 196 takes the 38;5 form. In csr, %i turns -1 into 0. A null want stands for
  // long_cub, which is built at run time.
  const struct {
    int code, nparams, a, b, c;
    const char *want;
  } cases[] = {
      {TTYC_CUP, 2, 0, 0, 0, "\033[1;1H"},
      {TTYC_CUP, 2, 39, 119, 0, "\033[40;120H"},
      {TTYC_CUP, 2, 9999, 65535, 0, "\033[10000;65536H"},
      {TTYC_SETRGBF, 3, 255, 0, 7, "\033[38:2::255:0:7m"},
      {TTYC_SETRGBB, 3, 1, 22, 333, "%333/22/1%"},
      {TTYC_CUD, 1, 0, 0, 0, "\033[0B"},
      {TTYC_CUD, 1, -3, 0, 0, "\033[-3B"},
      {TTYC_CUD, 1, 2147483647, 0, 0, "\033[2147483647B"},
      {TTYC_CUF, 1, 9, 0, 0, "\033[10C"},
      {TTYC_SETAF, 1, 3, 0, 0, "\033[33m"},
      {TTYC_SETAF, 1, 196, 0, 0, "\033[38;5;196m"},
      {TTYC_CUU, 1, 5, 0, 0, "5;5;5;5;5;5;5;5;5;5A"},
      {TTYC_CUB, 1, 12, 0, 0, nullptr},
      {TTYC_CSR, 2, 0, 999, 0, "%1%1000%"},
      {TTYC_CSR, 2, 9, -1, 0, "%10%0%"},
  };
  const std::string long_cub = std::string(130, 'x') + "12D";
  for (int pass = 0; pass < 2; pass++) {  // the second from the remembered expansions
    for (const auto &k : cases) {
      const char *got = k.nparams == 1   ? tty_term_string_i(term, k.code, k.a)
                        : k.nparams == 2 ? tty_term_string_ii(term, k.code, k.a, k.b)
                                         : tty_term_string_iii(term, k.code, k.a, k.b, k.c);
      EXPECT_STREQ(got, k.want != nullptr ? k.want : long_cub.c_str()) << k.code << " " << k.a;
    }
  }
}

TEST_F(TtyTerm, InvalidMsIsRemoved) {
  TestTty t;
  // An unusable Ms does not refuse the terminal: the capability is dropped and the flag keeps a
  // record of it.
  ASSERT_EQ(t.open_terminal("msbad", {"clear=\033[H", "cup=x", "Ms="}), "");
  EXPECT_FALSE(tty_term_has(t.tty->term, TTYC_MS));
  EXPECT_TRUE(t.tty->term->flags & TERM_MSINVALID);
}

TEST_F(TtyTerm, EachClientHasItsOwnDescription) {
  std::vector<std::string> caps = {"clear=\033[H", "cup=x"};
  TestTty a, b;
  ASSERT_EQ(a.open_terminal("same", caps), "");
  ASSERT_EQ(b.open_terminal("same", caps), "");
  EXPECT_NE(a.tty->term, b.tty->term);
  int n = 0;
  struct tty_term *term;
  // The list is global and shared by all terminals, so entries are counted by name. Two hits show
  // that equal names are not merged into one description.
  LIST_FOREACH(term, &tty_terms, entry) {
    if (strcmp(term->name, "same") == 0)
      n++;
  }
  EXPECT_EQ(n, 2);
}

class TtyFeatures : public TtyTerm {};

TEST_F(TtyFeatures, ParsingLists) {
  int feat = 0, removed = 0;
  // A trailing "@" puts the feature into removed instead of feat. That mask outlives the call, so
  // asking for "focus" again below has no effect.
  tty_parse_features(&feat, "RGB,focus@", ",", &removed);
  EXPECT_STREQ(tty_get_features(feat), "RGB");
  EXPECT_STREQ(tty_get_features(removed), "focus");
  tty_parse_features(&feat, "focus", ",", &removed);
  EXPECT_STREQ(tty_get_features(feat), "RGB");

  feat = 0;
  // An unknown name ends the parse: "256" before it is kept, "title" after it is not reached.
  tty_parse_features(&feat, "256,bogus,title", ",", nullptr);
  EXPECT_STREQ(tty_get_features(feat), "256");

  feat = 0;
  // The separator is the caller's choice and names ignore case, so both spellings set the same
  // single bit.
  tty_parse_features(&feat, "rgb:Rgb", ":", nullptr);
  EXPECT_STREQ(tty_get_features(feat), "RGB");
  EXPECT_STREQ(tty_get_features(1 | 4 | (1 << 16)), "256,bpaste,RGB");
}

TEST_F(TtyFeatures, DefaultsByExactName) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("plain", {"clear=x", "cup=y"}), "");
  t.c->term_features = 0;
  // Terminal names, unlike feature names, are matched with case: "XTERM" adds nothing, "XTerm"
  // adds the whole set.
  tty_default_features(t.c, "XTERM");
  EXPECT_EQ(t.c->term_features, 0);
  tty_default_features(t.c, "XTerm");
  EXPECT_STREQ(tty_get_features(t.c->term_features),
               "256,bpaste,ccolour,clipboard,cstyle,extkeys,focus,mouse,RGB,strikethrough,title");
}

TEST_F(TtyFeatures, ApplyingKeepsExistingValuesWhereAsked) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("plain",
                            {"clear=x", "cup=y", "Ss=mine", "Cs=old", "kf1=\033OP", "kf2=\033OQ"}),
            "");
  struct tty_term *term = t.tty->term;
  tty_parse_client_features(t.c, "cstyle,ccolour,ignorefkeys", ",");
  // Returns 1 when something new was applied. The same call below returns 0, because those
  // features are already in the description.
  EXPECT_EQ(tty_apply_features(term), 1);
  // cstyle only fills gaps, so the terminal's own Ss stays and the missing Se is supplied, whereas
  // ccolour replaces the old Cs.
  EXPECT_STREQ(tty_term_string(term, TTYC_SS), "mine");
  EXPECT_STREQ(tty_term_string(term, TTYC_SE), "\033[2 q");
  EXPECT_STREQ(tty_term_string(term, TTYC_CS), "\033]12;%p1%s\007");
  EXPECT_FALSE(tty_term_has(term, TTYC_KF1));
  EXPECT_FALSE(tty_term_has(term, TTYC_KF2));
  EXPECT_EQ(tty_apply_features(term), 0);

  EXPECT_EQ(tty_feature_present(term, "ccolour"), 1);
  EXPECT_EQ(tty_feature_present(term, "ignorefkeys"), 1);  // applied
  EXPECT_EQ(tty_feature_present(term, "sync"), 0);
  EXPECT_EQ(tty_feature_present(term, "nonsense"), 0);
}

TEST_F(TtyFeatures, ColourTermAndServerFeatures) {
  struct options_entry *o = options_get_only(global_options, "terminal-features");
  char *cause = nullptr;
  ASSERT_EQ(options_array_set(o, "10", "feat*:sync:hyperlinks", 0, &cause), 0);
  const char *values[] = {"TrueColor", "24BIT", "screen-256color", "yes"};
  const char *want[] = {"RGB", "RGB", "256", ""};
  for (int i = 0; i < 4; i++) {
    TestTty t;
    // The client is put together by hand because COLORTERM must be in its environment before
    // tty_term_create runs. Zeroed memory starts term_features at 0, so what is found afterwards
    // came from that call.
    t.c = static_cast<struct client *>(xcalloc(1, sizeof *t.c));
    t.c->name = xstrdup("test");
    t.c->environ = environ_create();
    environ_set(t.c->environ, "COLORTERM", 0, "%s", values[i]);
    t.c->term_name = xstrdup("plain");
    t.tty = &t.c->tty;
    t.tty->client = t.c;
    t.tty->out = evbuffer_new();
    t.tty->in = evbuffer_new();
    // Writable arrays, because tty_term_create takes char ** and a string literal does not convert
    // to char * in C++.
    char clear[] = "clear=x", cup[] = "cup=y";
    char *caps[] = {clear, cup};
    char *why = nullptr;
    t.tty->term = tty_term_create(t.tty, "plain", caps, 2, &why);
    ASSERT_EQ(why, nullptr);
    EXPECT_STREQ(tty_get_features(t.c->term_features), want[i]) << values[i];
  }
  TestTty t;
  // The name matches "feat*", so both features of the option entry reach the client, and sync also
  // brings its capability into the description.
  ASSERT_EQ(t.open_terminal("feature-term", {"clear=x", "cup=y"}), "");
  EXPECT_STREQ(tty_get_features(t.c->term_features), "hyperlinks,sync");
  EXPECT_TRUE(tty_term_has(t.tty->term, TTYC_SYNC));
}

}  // namespace
