/*
 * Feeds bytes into a terminal's input buffer and checks the key events, flags and sizes the parser
 * makes of them. A recording sink stands in for the server's key dispatch, so decoded keys land in
 * two vectors that the tests clear between steps. Tests push bytes through feed(), which parses
 * until nothing more can be taken, and use expire() in place of waiting for the escape timer. The
 * fixture marks the start-up queries as answered, so a test about answers must first clear the
 * matching flags on the tty.
 */
#include "helper/tty/tty_keys.h"

#include <event2/buffer.h>
#include <event2/event.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/base/colour.h"
#include "helper/format/key_string.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/proc.h"
#include "helper/session/session.h"
#include "helper/tty/tty_features.h"
#include "helper/testing/tty_test_util.h"

namespace {

// Global because the sink is a plain function pointer with no context argument. Both vectors grow
// together, so index i in each describes the same event until one is cleared alone.
std::vector<key_code> keys_seen;
std::vector<struct mouse_event> mice_seen;

// Returning 0 tells the parser that the event was not kept, so the needed fields are copied out
// here.
int record_key(struct client *, struct key_event *event) {
  keys_seen.push_back(event->key);
  mice_seen.push_back(event->m);
  return 0;
}

class TtyKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
    // The event base is created once per process and reused by later tests; TearDown leaves it in
    // place.
    if (proc_event_base == nullptr)
      proc_event_base = event_base_new();
    tty_keys_set_sink(record_key);
    keys_seen.clear();
    mice_seen.clear();
    ASSERT_EQ(t.open_terminal("xterm-256color", TestTty::read_caps("xterm-256color")), "");
    // The \x7f case relies on this: the byte is expected as Backspace while it is the terminal's
    // erase character.
    t.tty->tio.c_cc[VERASE] = 0x7f;
    // A client without a session has its keys dropped, so nothing would reach the sink without
    // this pointer.
    t.c->session = &fake_session;
    // Every query answered, so partial input waits only the escape time.
    t.tty->flags |= TTYF_ALL_REQUESTS;
    TAILQ_INIT(&t.c->input_requests);
    // Runs after open_terminal, since the key table draws on the terminal description loaded
    // there.
    tty_keys_build(t.tty);
  }
  void TearDown() override {
    // A test that never left input incomplete may not have set the timer up, hence the check. A
    // timer left pending would stay in the shared event base after its tty is gone.
    if (event_initialized(&t.tty->key_timer))
      evtimer_del(&t.tty->key_timer);
    tty_keys_set_sink(nullptr);
    test_global_options_free();
  }

  // Feeds bytes and parses as the read callback does.
  void feed(const std::string &bytes) {
    evbuffer_add(t.tty->in, bytes.data(), bytes.size());
    // A nonzero return means there may be more to parse. On zero the loop stops, and incomplete
    // bytes stay in the buffer for the next feed() or expire().
    while (tty_keys_next(t.tty))
      ;
  }
  // The escape time passes.
  void expire() {
    // The pending timer is removed first and its work run directly, so tests neither sleep nor run
    // the event loop.
    evtimer_del(&t.tty->key_timer);
    tty_keys_timer_fire(t.tty);
  }
  size_t pending() { return evbuffer_get_length(t.tty->in); }

  // Declared before t so that it is destroyed after it, because the client holds a pointer to it.
  struct session fake_session {};
  TestTty t;
};

// The modifier number in a sequence is one plus a bit mask: in \033[1;5A, 5 is 1 + 4, so Ctrl, and
// 3 is 1 + 2, so Meta. Shift is folded into the key where one exists for it: Tab (9) with modifier
// 2 becomes KEYC_BTAB, and 65 with modifier 2 is plain 'A'.
TEST_F(TtyKeys, SequencesBecomeKeys) {
  struct Case {
    // A std::string rather than a C string, so that the NUL byte of the Ctrl-Space case has a
    // length.
    std::string in;
    key_code key;
  } cases[] = {
      {"a", 'a'},
      {std::string(1, '\0'), ' ' | KEYC_CTRL},
      {"\t", '\t'},
      {"\r", '\r'},
      {"\n", 'j' | KEYC_CTRL},
      {"\x01", 'a' | KEYC_CTRL},
      {"\x1c", '\\' | KEYC_CTRL},
      {"\x7f", KEYC_BSPACE},
      {"\033[A", KEYC_UP | KEYC_CURSOR},
      {"\033OA", KEYC_UP | KEYC_CURSOR},
      {"\033\033[A", KEYC_UP | KEYC_CURSOR | KEYC_META},
      {"\033[1;5A", KEYC_UP | KEYC_CTRL},
      {"\033[1;3D", KEYC_LEFT | KEYC_META | KEYC_IMPLIED_META},
      {"\033[97;5u", 'a' | KEYC_CTRL},
      {"\033[27;2;9~", KEYC_BTAB},
      {"\033[65;2u", 'A'},
      {"\033[3~", KEYC_DC | KEYC_IMPLIED_META},
      {"\033OP", KEYC_F1 | KEYC_IMPLIED_META},
      {"\033[15;2~", (KEYC_F1 + 4) | KEYC_SHIFT},
      {"\033[I", KEYC_FOCUS_IN},
      {"é", 0},
  };
  for (const Case &c : cases) {
    keys_seen.clear();
    feed(c.in);
    // Zero marks the non-ASCII case, whose key code is not spelled out. The two UTF-8 bytes must
    // give one key, above ASCII and with no type bits.
    if (c.key == 0) {
      ASSERT_EQ(keys_seen.size(), 1u) << c.in;
      EXPECT_EQ(keys_seen[0] & KEYC_MASK_TYPE, 0u);
      EXPECT_GE(keys_seen[0], 128u);
      continue;
    }
    ASSERT_EQ(keys_seen.size(), 1u) << key_string_lookup_key(c.key, 1);
    // The implied Meta flag is masked on both sides, so this table does not test it; the next test
    // compares it exactly.
    EXPECT_EQ(keys_seen[0] & ~KEYC_IMPLIED_META, c.key & ~KEYC_IMPLIED_META)
        << key_string_lookup_key(keys_seen[0], 1) << " for " << key_string_lookup_key(c.key, 1);
    EXPECT_EQ(pending(), 0u);
  }
}

// Every sequence of the built-in runs (cursor and keypad keys, Home and End, the rxvt forms of the
// modified cursor and function keys, focus, paste and theme reports) decodes to its key on a
// terminal whose description lists no keys, so that only the built-in keys can answer.
TEST_F(TtyKeys, EveryBuiltInSequenceDecodesWithoutTheTerminalsKeys) {
  const key_code im = KEYC_IMPLIED_META, cur = KEYC_CURSOR, meta = KEYC_META;
  const key_code up = KEYC_UP, down = KEYC_DOWN, left = KEYC_LEFT, right = KEYC_RIGHT;
  auto f = [](int n) { return (key_code)(KEYC_F1 + n - 1); };
  // Keypad codes are taken as consecutive from KEYC_KP_SLASH, so n is the position of the final
  // byte in the keypad string below.
  auto kp = [](int n) { return (key_code)(KEYC_KP_SLASH + n) | KEYC_KEYPAD; };
  std::vector<std::pair<std::string, key_code>> cases = {
      {"\033O[", '\033'},
      {"\033[I", KEYC_FOCUS_IN},
      {"\033[O", KEYC_FOCUS_OUT},
      {"\033[200~", KEYC_PASTE_START | im},
      {"\033[201~", KEYC_PASTE_END | im},
      {"\033[1;5Z", '\t' | KEYC_CTRL | KEYC_SHIFT},
      {"\033[?997;1n", KEYC_SPECIAL(47)},
      {"\033[?997;2n", KEYC_SPECIAL(48)},
      {"\033OH", KEYC_HOME},
      {"\033[F", KEYC_END},
      {"\033\033OH", KEYC_HOME | meta | im},
      {"\033\033[F", KEYC_END | meta | im},
      {"\033OF", KEYC_END},
      {"\033[H", KEYC_HOME},
      {"\033\033OF", KEYC_END | meta | im},
      {"\033\033[H", KEYC_HOME | meta | im},
      {"\033[23$", f(11) | KEYC_SHIFT},
      {"\033[24$", f(12) | KEYC_SHIFT},
  };
  // The order matters: 'o' at 0 maps to KEYC_KP_SLASH and 'n' at 15 to the code 15 above it.
  // Reordering the string or the key codes breaks the mapping.
  const std::string keypad = "ojmwxyktuvqrsMpn";
  for (size_t i = 0; i < keypad.size(); i++)
    cases.push_back({std::string("\033O") + keypad[i], kp((int)i)});
  const struct {
    char final;
    key_code key;
  } arrows[] = {{'A', up}, {'B', down}, {'C', right}, {'D', left}};
  for (const auto &a : arrows) {
    for (const char *prefix : {"\033O", "\033["})
      cases.push_back({prefix + std::string(1, a.final), a.key | cur});
    for (const char *prefix : {"\033\033O", "\033\033["})
      cases.push_back({prefix + std::string(1, a.final), a.key | cur | meta});
    // Lowercase finals are the rxvt forms: \033Oa is Ctrl-Up and \033[a is Shift-Up.
    cases.push_back({"\033O" + std::string(1, (char)(a.final - 'A' + 'a')), a.key | KEYC_CTRL});
    cases.push_back({"\033[" + std::string(1, (char)(a.final - 'A' + 'a')), a.key | KEYC_SHIFT});
  }
  // Indexed by function key number less one, with gaps at 16 and 22: F5 is 15, F6 is 17 and F11 is
  // 23.
  const int numbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  const int shifted[] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int n = 1; n <= 12; n++) {
    const std::string number = "\033[" + std::to_string(numbers[n - 1]);
    // Stops at F10 because \033[23~ and \033[24~ already stand for Shift-F1 and Shift-F2 here. F11
    // and F12 therefore appear with the ^, @ and $ endings.
    if (n <= 10) {
      cases.push_back({number + "~", f(n)});
      cases.push_back({"\033[" + std::to_string(shifted[n - 1]) + "~", f(n) | KEYC_SHIFT});
    }
    cases.push_back({number + "^", f(n) | KEYC_CTRL});
    cases.push_back({number + "@", f(n) | KEYC_CTRL | KEYC_SHIFT});
  }

  TestTty bare;
  ASSERT_EQ(bare.open_terminal("xterm-256color", {"clear=\\E[H\\E[2J", "cup=\\E[%i%p1%d;%p2%dH"}),
            "");
  bare.c->session = &fake_session;
  bare.tty->flags |= TTYF_ALL_REQUESTS;
  TAILQ_INIT(&bare.c->input_requests);
  tty_keys_build(bare.tty);
  for (const auto &[in, key] : cases) {
    keys_seen.clear();
    // Repeats the loop of feed(), which is tied to the fixture's own terminal.
    evbuffer_add(bare.tty->in, in.data(), in.size());
    while (tty_keys_next(bare.tty))
      ;
    ASSERT_EQ(keys_seen.size(), 1u) << key_string_lookup_key(key, 1);
    // Compared without masking, so a table entry must list the implied Meta and cursor flags
    // exactly as delivered.
    EXPECT_EQ(keys_seen[0], key) << key_string_lookup_key(keys_seen[0], 1) << " for "
                                 << key_string_lookup_key(key, 1);
    EXPECT_EQ(evbuffer_get_length(bare.tty->in), 0u) << key_string_lookup_key(key, 1);
  }
  // TearDown handles the fixture's timer, not this one, which must go before bare is destroyed.
  if (event_initialized(&bare.tty->key_timer))
    evtimer_del(&bare.tty->key_timer);
}

TEST_F(TtyKeys, EscapeWaitsForTheEscapeTime) {
  // A lone ESC may be the start of a longer sequence, so it is held back until the timer decides.
  feed("\033");
  EXPECT_TRUE(keys_seen.empty());
  EXPECT_TRUE(t.tty->flags & TTYF_KEY_TIMER);
  expire();
  ASSERT_EQ(keys_seen.size(), 1u);
  EXPECT_EQ(keys_seen[0], (key_code)'\033');

  keys_seen.clear();
  // With the next byte already present there is nothing to wait for, and ESC becomes Meta on that
  // key at once.
  feed("\033a");
  ASSERT_EQ(keys_seen.size(), 1u);
  EXPECT_EQ(keys_seen[0], 'a' | KEYC_META);

  // ESC before a key that carries Meta itself is an Escape of its own.
  keys_seen.clear();
  feed("\033\033[200~");
  ASSERT_EQ(keys_seen.size(), 2u);
  EXPECT_EQ(keys_seen[0], (key_code)'\033');
  EXPECT_EQ(keys_seen[1] & KEYC_MASK_KEY, KEYC_PASTE_START);
  EXPECT_TRUE(t.tty->flags & TTYF_PASTING);
}

TEST_F(TtyKeys, KeysSplitBetweenReadsWaitForTheRest) {
  feed("\033O");
  EXPECT_TRUE(keys_seen.empty());
  feed("A");
  ASSERT_EQ(keys_seen.size(), 1u);
  EXPECT_EQ(keys_seen[0], KEYC_UP | KEYC_CURSOR);

  // Given up on after the escape time: ESC O is M-O.
  keys_seen.clear();
  feed("\033O");
  expire();
  ASSERT_EQ(keys_seen.size(), 1u);
  EXPECT_EQ(keys_seen[0], 'O' | KEYC_META);
}

TEST_F(TtyKeys, PartialInputWaitsLongerWhileQueriesAreOutstanding) {
  // One unanswered query is enough to lengthen the wait, since the bytes may be the start of its
  // answer.
  t.tty->flags &= ~TTYF_GOT_DA;
  feed("\033[");
  ASSERT_TRUE(event_initialized(&t.tty->key_timer));
  struct timeval tv;
  ASSERT_TRUE(evtimer_pending(&t.tty->key_timer, &tv));
  struct timeval now;
  event_base_gettimeofday_cached(proc_event_base, &now);
  // At least 500 ms from now (the escape time alone is 10 ms by default).
  long ms = (tv.tv_sec - now.tv_sec) * 1000 + (tv.tv_usec - now.tv_usec) / 1000;
  // The bound sits below 500 to allow for time spent since the timer was set, yet far above the
  // plain escape time. A negative microsecond part is fine: 1 s and -500000 us give 500 ms.
  EXPECT_GE(ms, 400);
  expire();
  ASSERT_EQ(keys_seen.size(), 1u);
  EXPECT_EQ(keys_seen[0], '[' | KEYC_META);
}

TEST_F(TtyKeys, AnswersAreConsumedOnce) {
  t.tty->flags &= ~TTYF_ALL_REQUESTS;
  // Starts from no features, so the bits checked below come from the answers.
  t.c->term_features = 0;
  feed("\033[?62;4;22;52c");
  EXPECT_TRUE(keys_seen.empty());
  EXPECT_TRUE(t.tty->flags & TTYF_GOT_DA);
  // Masking to two bits keeps other features the answer may add out of the compared string.
  EXPECT_STREQ(tty_get_features(t.c->term_features & ((1 << 4) | (1 << 17))),
               "clipboard,sixel");

  // A second primary answer is read as keys: M-[ and the rest.
  feed("\033[?62c");
  ASSERT_FALSE(keys_seen.empty());
  EXPECT_EQ(keys_seen[0], '[' | KEYC_META);

  keys_seen.clear();
  feed("\033P>|corvath 1.0\033\\");
  EXPECT_TRUE(keys_seen.empty());
  EXPECT_STREQ(t.c->term_type, "corvath 1.0");
  EXPECT_TRUE(t.c->term_features & (1 << 19));  // sync among corvath's features

  feed("\033[>84;0;0c");
  EXPECT_TRUE(t.tty->flags & TTYF_GOT_DA2);
  feed("\033[?2026;2$y");
  EXPECT_TRUE(t.tty->flags & TTYF_GOT_SYNC);

  t.tty->flags |= TTYF_FG_WAIT | TTYF_BG_WAIT;
  feed("\033]11;rgb:0000/0000/0000\033\\");
  EXPECT_EQ(t.tty->bg, colour_join_rgb(0, 0, 0));
  EXPECT_FALSE(t.tty->flags & TTYF_BG_WAIT);
  // Ends in BEL where the background answer ended in ESC backslash, so both terminators are
  // covered. The 16-bit channels are scaled down: ffff becomes 255.
  feed("\033]10;rgb:ffff/ffff/ffff\007");
  EXPECT_EQ(t.tty->fg, colour_join_rgb(255, 255, 255));
  EXPECT_FALSE(t.tty->flags & TTYF_FG_WAIT);
  EXPECT_TRUE(keys_seen.empty());
}

TEST_F(TtyKeys, MouseReports) {
  feed("\033[<0;10;5M");
  ASSERT_EQ(keys_seen.size(), 1u);
  EXPECT_EQ(keys_seen[0], KEYC_MOUSE);
  // SGR positions count from 1 and events from 0, so column 10 and row 5 become 9 and 4.
  EXPECT_EQ(mice_seen[0].x, 9u);
  EXPECT_EQ(mice_seen[0].y, 4u);
  EXPECT_EQ(mice_seen[0].sgr_type, (unsigned int)'M');

  // Wheel press reported, its release dropped; zero positions dropped.
  keys_seen.clear();
  feed("\033[<64;3;3M\033[<64;3;3m\033[<0;0;5M");
  EXPECT_EQ(keys_seen.size(), 1u);

  keys_seen.clear();
  // Cleared as well this time, because the checks below read index 0.
  mice_seen.clear();
  // The classic form carries one byte per value: the button plus 32, then column and row plus 33
  // when counted from zero.
  feed(std::string("\033[M") + char(32) + char(33 + 4) + char(33 + 2));
  ASSERT_EQ(keys_seen.size(), 1u);
  EXPECT_EQ(mice_seen[0].x, 4u);
  EXPECT_EQ(mice_seen[0].y, 2u);
  EXPECT_EQ(mice_seen[0].lx, 2u);  // the SGR press before
  // Impossible classic positions are dropped.
  keys_seen.clear();
  // Byte 20 lies below 33, the lowest valid position. The report must still be consumed, not left
  // queued or turned into keys.
  feed(std::string("\033[M") + char(32) + char(20) + char(40));
  EXPECT_TRUE(keys_seen.empty());
  EXPECT_EQ(pending(), 0u);
}

TEST_F(TtyKeys, OverlongAnswersBecomeKeys) {
  t.tty->flags &= ~TTYF_GOT_DA;
  // 203 bytes with no final letter, well over TTY_KEYS_DA_MAX, while the primary answer is still
  // awaited.
  std::string da = "\033[?" + std::string(200, '1');
  feed(da);
  expire();
  // Past the limit the bytes are not an answer: they arrive as keys and nothing stays queued.
  while (pending() != 0)
    expire();
  EXPECT_FALSE(keys_seen.empty());
}

TEST_F(TtyKeys, KeysWithoutASessionAreDropped) {
  t.c->session = nullptr;
  feed("abc");
  // Dropping a key still consumes its bytes, so input typed without a session does not turn up
  // later.
  EXPECT_TRUE(keys_seen.empty());
  EXPECT_EQ(pending(), 0u);
}

TEST_F(TtyKeys, WindowSizeReportsAreClamped) {
  t.tty->flags |= TTYF_PIXELS_ASKED;
  // Rows come before columns in this report; the row count is cut to the limit while 120 passes
  // unchanged.
  feed("\033[8;99999;120t");
  EXPECT_EQ(t.tty->sy, (unsigned int)TTY_SIZE_MAX);
  EXPECT_EQ(t.tty->sx, 120u);
  // The pixel report gives height, then width. The stored value is per cell, 1200 / 120 columns =
  // 10, so it depends on the size set by the report before.
  feed("\033[4;1000;1200t");
  EXPECT_EQ(t.tty->xpixel, 10u);
  EXPECT_FALSE(t.tty->flags & TTYF_PIXELS_ASKED);
  EXPECT_TRUE(keys_seen.empty());
}

}  // namespace
