#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "helper/base/colour.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/testing/session_test_util.h"
#include "helper/tty/tty_services.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/proc.h"
#include "helper/screen/screen.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty_keys.h"
#include "helper/testing/tty_test_util.h"

namespace {

// An attached client on a terminal (no descriptor: the test types into its input buffer) showing
// a 40x10 window of two panes side by side, %0 at columns 0-19 and %1 at 21-39, whose programs'
// input the test reads back.
class ClientKeys : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    TAILQ_INIT(&clients);
    s = new_session("keys");
    wl = new_window(s, 0, 40, 10);
    w = wl->window;
    panes[0] = w->active;
    panes[1] = window_add_pane(w, nullptr, 0, 0);
    for (int i = 0; i < 2; i++) {
      struct window_pane *wp = panes[i];
      wp->xoff = i == 0 ? 0 : 21;
      wp->yoff = 0;
      wp->sx = i == 0 ? 20 : 19;
      wp->sy = 10;
      screen_resize(&wp->base, wp->sx, wp->sy, 0);
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
      wp->fd = sv[0];
      wp->event = bufferevent_socket_new(proc_event_base, sv[0], 0);
      bufferevent_enable(wp->event, EV_WRITE);
      program[i] = sv[1];
    }

    ASSERT_EQ(t.open_terminal("xterm-256color", TestTty::read_caps("xterm-256color"), 40, 10), "");
    t.c->session = s;
    t.c->queue = cmdq_new();
    t.tty->tio.c_cc[VERASE] = 0x7f;
    t.tty->flags |= TTYF_ALL_REQUESTS;
    t.tty->osx = 40;
    t.tty->osy = 10;
    t.tty->mouse_last_wp = -1;
    TAILQ_INIT(&t.c->input_requests);
    tty_keys_build(t.tty);
    server_client_init_keys(t.c);
    TAILQ_INSERT_TAIL(&clients, t.c, entry);
    s->attached = 1;
  }
  void TearDown() override {
    if (event_initialized(&t.tty->key_timer))
      evtimer_del(&t.tty->key_timer);
    server_client_free_keys(t.c);
    for (const char *name : {"root", "prefix", "copy-mode-test"})
      key_bindings_remove_table(name);
    cmdq_free(t.c->queue);
    TAILQ_REMOVE(&clients, t.c, entry);
    w->latest = nullptr;
    for (int fd : program)
      close(fd);
    ObjectWorld::TearDown();
  }

  void bind(const char *table, const char *key, const char *command, int repeat = 0) {
    struct cmd_parse_result *pr = cmd_parse_from_string(command, nullptr);
    ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS) << command;
    key_code k = key_string_lookup_string(key);
    ASSERT_NE(k, KEYC_UNKNOWN) << key;
    key_bindings_add(table, k, nullptr, repeat, pr->cmdlist);
  }
  // What the last binding run left in the global option @last.
  std::string last() {
    struct options_entry *o = options_get_only(global_s_options, "@last");
    return o == nullptr ? "" : options_get_string(global_s_options, "@last");
  }

  std::string table_format() {
    char *text = format_single(nullptr, "#{client_prefix} #{client_key_table}", t.c, s, nullptr,
                               nullptr);
    std::string out = text;
    free(text);
    return out;
  }

  // Types bytes on the client's terminal, runs the keys' queue and the loop once, and returns
  // what the panes' programs read.
  std::string type(const std::string &bytes) {
    evbuffer_add(t.tty->in, bytes.data(), bytes.size());
    while (tty_keys_next(t.tty))
      ;
    cmdq_next(t.c);
    return read_programs();
  }
  std::string read_programs() {
    for (int i = 0; i < 3; i++)
      event_base_loop(proc_event_base, EVLOOP_NONBLOCK);
    std::string got;
    for (int i = 0; i < 2; i++) {
      char buf[4096];
      ssize_t n;
      while ((n = read(program[i], buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    }
    return got;
  }
  // Runs the loop and the client's queue until done (timers fire), at most thirty seconds.
  bool run_until(const std::function<bool()> &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      struct timeval tv = {0, 5000};
      event_base_loopexit(proc_event_base, &tv);
      event_base_loop(proc_event_base, EVLOOP_ONCE);
      cmdq_next(t.c);
    }
    return done();
  }

  struct session *s = nullptr;
  struct winlink *wl = nullptr;
  struct window *w = nullptr;
  struct window_pane *panes[2] = {};
  int program[2] = {-1, -1};
  TestTty t;
};

TEST_F(ClientKeys, KeysGoToTheActivePane) {
  EXPECT_EQ(type("ls\r"), "ls\r");
  EXPECT_EQ(type("\033[A"), "\033[A");
  EXPECT_EQ(type("\x03"), "\x03");
  panes[0]->screen->mode |= MODE_KCURSOR;
  EXPECT_EQ(type("\033[A"), "\033OA");
}

TEST_F(ClientKeys, ClicksGoToThePaneUnderThem) {
  panes[1]->screen->mode |= MODE_MOUSE_STANDARD | MODE_MOUSE_SGR;
  // Column 26, row 3 of the terminal is column 5, row 3 of the right pane.
  EXPECT_EQ(type("\033[<0;27;4M"), "\033[<0;6;4M");
  EXPECT_EQ(type("\033[<0;27;4m"), "\033[<0;6;4m");
  // The left pane did not ask for the mouse: nothing.
  EXPECT_EQ(type("\033[<0;3;4M"), "");
  // Outside the view: dropped.
  EXPECT_EQ(type("\033[<0;60;4M"), "");
}

TEST_F(ClientKeys, ReadOnlyClientsSendNothing) {
  t.c->flags |= CLF_READ_ONLY;
  EXPECT_EQ(type("x"), "");
}

TEST_F(ClientKeys, ThemeReportsChangeTheClientTheme) {
  EXPECT_EQ(type("\033[?997;2n"), "");
  EXPECT_EQ(t.c->theme, 1);
  EXPECT_EQ(type("\033[?997;1n"), "");
  EXPECT_EQ(t.c->theme, 2);
}

// The prefix moves the client to the prefix table without running anything; the next key runs
// its binding there and the client goes back to its root table.
TEST_F(ClientKeys, PrefixThenBindingRunsItAndReturnsToRoot) {
  bind("prefix", "c", "set -g @last prefix-c");
  EXPECT_EQ(type("\002"), "");
  EXPECT_STREQ(t.c->keytable->name, "prefix");
  EXPECT_EQ(table_format(), "1 prefix");
  EXPECT_EQ(last(), "");
  EXPECT_EQ(type("c"), "");
  EXPECT_EQ(last(), "prefix-c");
  EXPECT_STREQ(t.c->keytable->name, "root");
  EXPECT_EQ(table_format(), "0 root");
  // Without the prefix the same key is the program's.
  EXPECT_EQ(type("c"), "c");

  // A key unbound in the prefix table is used up: the client goes back to root, where the key
  // is unbound too, but the lookup began in another table.
  EXPECT_EQ(type("\002z"), "");
  EXPECT_STREQ(t.c->keytable->name, "root");

  // "prefix2" works the same; the prefix key is taken from the session's own options.
  options_set_number(s->options, "prefix2", (long long)key_string_lookup_string("C-a"));
  EXPECT_EQ(type("\001c"), "");
  EXPECT_EQ(last(), "prefix-c");
}

// send-keys -K queued its keys at the end of the client's queue, so they ran after the
// commands that followed send-keys, and only when that client's queue next ran.
TEST_F(ClientKeys, KeysSentWithKRunTheirBindingsInOrderBeforeTheNextCommand) {
  bind("root", "a", "set -gF @last '#{@last}a'");
  bind("root", "b", "set -gF @last '#{@last}b'");
  struct cmd_parse_result *pr =
      cmd_parse_from_string("send-keys -K a b a ; set -gF @last '#{@last}.'", nullptr);
  ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
  cmdq_append(nullptr, cmdq_get_command(pr->cmdlist, nullptr));
  cmd_list_free(pr->cmdlist);
  while (cmdq_next(nullptr) != 0)
    ;
  EXPECT_EQ(last(), "aba.");
  // Nothing was left on the client's own queue to run again.
  cmdq_next(t.c);
  EXPECT_EQ(last(), "aba.");
  EXPECT_EQ(read_programs(), "");
}

// A prefix pressed longer ago than "prefix-timeout" no longer counts.
TEST_F(ClientKeys, PrefixTimeout) {
  bind("prefix", "c", "set -g @last prefix-c");
  options_set_number(global_options, "prefix-timeout", 500);
  EXPECT_EQ(type("\002"), "");
  // As if the prefix had been pressed a second ago.
  t.c->keytable->activity_time.tv_sec -= 1;
  EXPECT_EQ(type("c"), "c");
  EXPECT_EQ(last(), "");
  EXPECT_STREQ(t.c->keytable->name, "root");
  EXPECT_EQ(type("\002c"), "");
  EXPECT_EQ(last(), "prefix-c");
}

// A repeatable binding keeps the prefix table for "repeat-time"; the timer, or a key that does
// not repeat, ends it.
TEST_F(ClientKeys, RepeatKeepsTheTableUntilTheTimerOrAnotherKey) {
  bind("prefix", "Up", "set -g @last up", 1);
  bind("prefix", "c", "set -g @last prefix-c");
  options_set_number(s->options, "repeat-time", 150);
  options_set_number(s->options, "initial-repeat-time", 0);

  EXPECT_EQ(type("\002\033[A"), "");
  EXPECT_EQ(last(), "up");
  EXPECT_TRUE(t.c->flags & CLF_REPEAT);
  EXPECT_STREQ(t.c->keytable->name, "prefix");
  options_set_string(global_s_options, "@last", 0, "%s", "");
  EXPECT_EQ(type("\033[A"), "");
  EXPECT_EQ(last(), "up");

  // The repeat time runs out: back to root, and Up is the program's again.
  ASSERT_TRUE(run_until([&] { return !(t.c->flags & CLF_REPEAT); }));
  EXPECT_STREQ(t.c->keytable->name, "root");
  EXPECT_EQ(type("\033[A"), "\033[A");

  // While repeating, a binding that does not repeat is looked up afresh from root: "c" is
  // unbound there and reaches the program.
  EXPECT_EQ(type("\002\033[A"), "");
  EXPECT_TRUE(t.c->flags & CLF_REPEAT);
  EXPECT_EQ(type("c"), "c");
  EXPECT_FALSE(t.c->flags & CLF_REPEAT);
  EXPECT_STREQ(t.c->keytable->name, "root");

  // "repeat-time" 0 turns repeating off.
  options_set_number(s->options, "repeat-time", 0);
  EXPECT_EQ(type("\002\033[A"), "");
  EXPECT_FALSE(t.c->flags & CLF_REPEAT);
  EXPECT_EQ(type("\033[A"), "\033[A");
}

// "initial-repeat-time" holds the table longer after the first press of a repeatable key; the
// presses that repeat it get "repeat-time".
TEST_F(ClientKeys, InitialRepeatTimeForTheFirstPress) {
  bind("prefix", "Up", "set -g @last up", 1);
  bind("prefix", "Down", "set -g @last down", 1);
  options_set_number(s->options, "repeat-time", 100);
  options_set_number(s->options, "initial-repeat-time", 2000);
  auto left_ms = [&] {
    struct timeval when, now;
    if (!evtimer_pending(&t.c->repeat_timer, &when))
      return -1L;
    gettimeofday(&now, nullptr);
    return (long)((when.tv_sec - now.tv_sec) * 1000 + (when.tv_usec - now.tv_usec) / 1000);
  };
  type("\002\033[A");
  EXPECT_GT(left_ms(), 1000);
  type("\033[A");
  EXPECT_LE(left_ms(), 500);  // 100, give or take the loop's clock
  // Another repeatable key is a first press again.
  type("\033[B");
  EXPECT_EQ(last(), "down");
  EXPECT_GT(left_ms(), 1000);
}

// "Any" catches every key the table does not bind.
TEST_F(ClientKeys, AnyBindingCatchesUnboundKeys) {
  bind("prefix", "Any", "set -g @last prefix-any");
  bind("prefix", "c", "set -g @last prefix-c");
  EXPECT_EQ(type("\002z"), "");
  EXPECT_EQ(last(), "prefix-any");
  EXPECT_EQ(type("\002c"), "");
  EXPECT_EQ(last(), "prefix-c");
  // Root has no "Any": keys reach the program.
  EXPECT_EQ(type("z"), "z");
  bind("root", "Any", "set -g @last root-any");
  EXPECT_EQ(type("z"), "");
  EXPECT_EQ(last(), "root-any");
}

// Switching the client's table by hand (as switch-client -T does) and the session's
// "key-table" as the default table.
TEST_F(ClientKeys, KeyTableSwitching) {
  bind("other", "x", "set -g @last other-x");
  server_client_set_key_table(t.c, "other");
  EXPECT_EQ(type("x"), "");
  EXPECT_EQ(last(), "other-x");
  EXPECT_STREQ(t.c->keytable->name, "root");

  options_set_string(s->options, "key-table", 0, "%s", "other");
  EXPECT_STREQ(server_client_get_key_table(t.c), "other");
  server_client_set_key_table(t.c, nullptr);
  options_set_string(global_s_options, "@last", 0, "%s", "");
  EXPECT_EQ(type("x"), "");
  EXPECT_EQ(last(), "other-x");
  EXPECT_STREQ(t.c->keytable->name, "other");
  // Unbound in the default table: the program's.
  EXPECT_EQ(type("y"), "y");
  server_client_free_keys(t.c);
  key_bindings_remove_table("other");
}

// A pane in a mode with its own key table: its bindings first, root next, and a key unbound in
// both is used up rather than written to the program under the mode.
TEST_F(ClientKeys, ModeKeyTableTakesKeysFirst) {
  static const struct window_mode mode = {
      .name = "test-mode",
      .default_format = nullptr,
      .flags = 0,
      .init = nullptr,
      .free = [](struct window_mode_entry *) {},
      .resize = nullptr,
      .update = nullptr,
      .style_changed = nullptr,
      .key = nullptr,
      .key_table = [](struct window_mode_entry *) { return "copy-mode-test"; },
      .command = nullptr,
      .formats = nullptr,
      .get_screen = nullptr,
  };
  struct window_mode_entry wme = {};
  wme.wp = panes[0];
  wme.mode = &mode;
  panes[0]->modes.push_back(&wme);
  bind("copy-mode-test", "q", "set -g @last mode-q");
  bind("root", "F1", "set -g @last root-f1");

  EXPECT_EQ(type("q"), "");
  EXPECT_EQ(last(), "mode-q");
  EXPECT_EQ(type("\033OP"), "");
  EXPECT_EQ(last(), "root-f1");
  EXPECT_EQ(type("x"), "");
  EXPECT_STREQ(t.c->keytable->name, "root");
  panes[0]->modes.clear();
  EXPECT_EQ(type("x"), "x");
}

// Mouse reports as mouse keys: the names bindings use, from where the report falls.
TEST_F(ClientKeys, MouseKeyNames) {
  options_set_number(s->options, "mouse", 1);
  w->sx = 40;
  panes[1]->sy = 6;  // rows 7 to 9 below the right pane are empty
  const char *names[] = {"MouseDown1Pane", "MouseUp1Pane", "MouseDown3Pane",
                         "C-MouseDown1Pane", "M-MouseDown1Pane", "WheelUpPane",
                         "WheelDownPane", "MouseDown1Border", "MouseDrag1Pane",
                         "MouseDragEnd1Pane", "SecondClick1Pane", "TripleClick1Pane",
                         "MouseMovePane", "MouseDown2Pane", "MouseUp2Pane", "MouseDown1Empty"};
  for (const char *name : names) {
    std::string cmd = std::string("set -g @last ") + name;
    bind("root", name, cmd.c_str());
  }
  struct Case {
    const char *report;
    const char *want;
  } cases[] = {
      {"\033[<0;3;4M", "MouseDown1Pane"},
      {"\033[<0;3;4m", "MouseUp1Pane"},
      {"\033[<2;3;4M", "MouseDown3Pane"},  // a new button: no click sequence
      {"\033[<0;5;6m", "MouseUp1Pane"},
      {"\033[<16;25;4M", "C-MouseDown1Pane"},  // another pane: a fresh press
      {"\033[<8;3;4M", "M-MouseDown1Pane"},
      {"\033[<64;3;4M", "WheelUpPane"},
      {"\033[<65;3;4M", "WheelDownPane"},
      {"\033[<0;21;4M", "MouseDown1Border"},  // column 20, between the panes
      {"\033[<0;30;9M", "MouseDown1Empty"},
      {"\033[<1;3;4M", "MouseDown2Pane"},
      {"\033[<1;3;4m", "MouseUp2Pane"},
      {"\033[<0;3;4M", "MouseDown1Pane"},
      {"\033[<32;4;4M", "MouseDrag1Pane"},
      {"\033[<32;5;4M", "MouseDrag1Pane"},
      {"\033[<0;5;4m", "MouseDragEnd1Pane"},
      {"\033[<35;6;5M", "MouseMovePane"},
  };
  for (const Case &c : cases) {
    options_set_string(global_s_options, "@last", 0, "%s", "");
    t.c->flags &= ~(CLF_DOUBLE_CLICK | CLF_TRIPLE_CLICK);
    EXPECT_EQ(type(c.report), "") << c.want;
    EXPECT_EQ(last(), c.want) << c.report;
  }
  // Two and three presses at one place in quick succession.
  t.c->flags &= ~(CLF_DOUBLE_CLICK | CLF_TRIPLE_CLICK);
  type("\033[<0;3;4M\033[<0;3;4m\033[<0;3;4M");
  EXPECT_EQ(last(), "SecondClick1Pane");
  type("\033[<0;3;4m\033[<0;3;4M");
  EXPECT_EQ(last(), "TripleClick1Pane");
  // A second press on the other pane starts afresh.
  type("\033[<0;3;4m\033[<0;3;4M\033[<0;3;4m\033[<0;25;4M");
  EXPECT_EQ(last(), "MouseDown1Pane");
}

// Scrollbars: a click on the columns an "on" scrollbar takes beside its pane is on the
// scrollbar's slider (the whole bar while the pane has no history); an "auto-hide" scrollbar
// shows while the mouse moves over the pane's last column.
TEST_F(ClientKeys, ScrollbarColumnsAndHover) {
  options_set_number(s->options, "mouse", 1);
  bind("root", "MouseDown1ScrollbarSlider", "set -g @last slider");
  bind("root", "MouseDown1Border", "set -g @last border");
  options_set_number(w->options, "pane-scrollbars", PANE_SCROLLBARS_ALWAYS);
  window_update_scrollbar_options(w);
  for (struct window_pane *wp : panes) {
    wp->scrollbar_style.width = 1;
    wp->scrollbar_style.pad = 0;
  }
  // Column 20 is the left pane's scrollbar now, not its border.
  type("\033[<0;21;4M\033[<0;21;4m");
  EXPECT_EQ(last(), "slider");

  options_set_number(w->options, "pane-scrollbars", PANE_SCROLLBARS_AUTOHIDE);
  window_update_scrollbar_options(w);
  type("\033[<0;21;4M\033[<0;21;4m");
  EXPECT_EQ(last(), "border");
  EXPECT_FALSE(panes[1]->sb_shown);
  type("\033[<35;40;4M");
  EXPECT_TRUE(panes[1]->sb_shown);
  EXPECT_TRUE(panes[1]->sb_hover);
  type("\033[<35;30;4M");
  EXPECT_FALSE(panes[1]->sb_hover);
  window_pane_scrollbar_hide(panes[1]);
}

// Two presses and no third: 300 ms after the second press the click timer reports a double
// click where the first press was.
TEST_F(ClientKeys, DoubleClickAfterTheClickTime) {
  options_set_number(s->options, "mouse", 1);
  bind("root", "DoubleClick1Pane", "set -g @last double");
  bind("root", "SecondClick1Pane", "set -g @last second");
  type("\033[<0;3;4M\033[<0;3;4m\033[<0;3;4M\033[<0;3;4m");
  EXPECT_EQ(last(), "second");
  ASSERT_TRUE(run_until([&] { return last() == "double"; }));
  EXPECT_FALSE(t.c->flags & (CLF_DOUBLE_CLICK | CLF_TRIPLE_CLICK));
}

// With "mouse" off mouse keys skip the bindings; an unbound move over a pane reaches it.
TEST_F(ClientKeys, MouseBindingsNeedTheMouseOption) {
  bind("root", "MouseDown1Pane", "set -g @last down");
  options_set_number(s->options, "mouse", 0);
  panes[0]->screen->mode |= MODE_MOUSE_STANDARD | MODE_MOUSE_SGR;
  EXPECT_EQ(type("\033[<0;3;4M"), "\033[<0;3;4M");
  EXPECT_EQ(last(), "");
  options_set_number(s->options, "mouse", 1);
  EXPECT_EQ(type("\033[<0;3;4m"), "\033[<0;3;4m");
  t.c->flags &= ~CLF_DOUBLE_CLICK;  // not a second click
  EXPECT_EQ(type("\033[<0;3;4M"), "");
  EXPECT_EQ(last(), "down");
  panes[0]->screen->mode |= MODE_MOUSE_ALL;
  EXPECT_EQ(type("\033[<35;6;5M"), "\033[<35;6;5M");
}

// A bracketed paste reaches the program as it is, bindings and all.
TEST_F(ClientKeys, BracketedPasteSkipsBindings) {
  bind("root", "x", "set -g @last x");
  panes[0]->screen->mode |= MODE_BRACKETPASTE;
  EXPECT_EQ(type("\033[200~ax\002c\033[201~"), "\033[200~ax\002c\033[201~");
  EXPECT_EQ(last(), "");
  EXPECT_FALSE(t.c->flags & CLF_BRACKET_PASTE);
  EXPECT_STREQ(t.c->keytable->name, "root");
  // A program that did not ask for bracketed paste gets the text without the markers.
  panes[0]->screen->mode &= ~MODE_BRACKETPASTE;
  EXPECT_EQ(type("\033[200~ax\033[201~"), "ax");
  EXPECT_EQ(type("x"), "");
  EXPECT_EQ(last(), "x");
}

// Keys typed faster than "assume-paste-time" are taken for a paste the terminal did not bracket:
// from the third such key on, bindings are not consulted.
TEST_F(ClientKeys, FastKeysAreAssumedToBeAPaste) {
  bind("root", "c", "set -g @last c");
  options_set_number(s->options, "assume-paste-time", 1000);
  // A terminal that brackets its pastes is never assumed to paste.
  ASSERT_TRUE(tty_term_has(t.tty->term, TTYC_ENBP));
  EXPECT_EQ(type("abc"), "ab");
  EXPECT_EQ(last(), "c");
  options_set_string(global_s_options, "@last", 0, "%s", "");
  struct tty_code saved = t.tty->term->codes[TTYC_ENBP];
  t.tty->term->codes[TTYC_ENBP].type = TTYCODE_NONE;
  EXPECT_EQ(type("abc"), "abc");
  EXPECT_EQ(last(), "");
  EXPECT_TRUE(t.c->flags & CLF_ASSUME_PASTE);
  // As if the last key came two seconds ago: typing again, not pasting.
  t.c->activity_time.tv_sec -= 2;
  EXPECT_EQ(type("c"), "");
  EXPECT_EQ(last(), "c");
  EXPECT_FALSE(t.c->flags & CLF_ASSUME_PASTE);
  t.tty->term->codes[TTYC_ENBP] = saved;
}

// An overlay takes keys first: its key callback keeps it (0), finishes it (1) or lets the key go
// on past it (other); an overlay without a key callback goes at the first key, which goes on.
TEST_F(ClientKeys, OverlaysTakeKeysFirst) {
  static int answer;
  static int freed;
  answer = 0;
  freed = 0;
  auto draw = [](struct client *, void *) {};
  auto key = [](struct client *, void *, struct key_event *) { return answer; };
  auto release = [](struct client *, void *) { freed++; };

  server_client_set_overlay(t.c, 0, nullptr, nullptr, draw, key, release, nullptr, nullptr);
  // Nothing underneath is drawn and no cursor shown while it covers everything.
  EXPECT_TRUE(t.tty->flags & TTYF_FROZEN);
  EXPECT_TRUE(t.tty->flags & TTYF_HIDE_CURSOR);
  EXPECT_EQ(type("a"), "");
  EXPECT_NE(t.c->overlay_draw, nullptr);
  answer = 1;
  EXPECT_EQ(type("b"), "");
  EXPECT_EQ(t.c->overlay_draw, nullptr);
  EXPECT_EQ(freed, 1);
  EXPECT_FALSE(t.tty->flags & (TTYF_FROZEN | TTYF_HIDE_CURSOR));

  answer = 2;
  server_client_set_overlay(t.c, 0, nullptr, nullptr, draw, key, release, nullptr, nullptr);
  EXPECT_EQ(type("c"), "c");
  EXPECT_EQ(freed, 2);

  server_client_set_overlay(t.c, 0, nullptr, nullptr, draw, nullptr, release, nullptr, nullptr);
  EXPECT_EQ(type("d"), "d");
  EXPECT_EQ(freed, 3);

  // One with a time limit goes by itself.
  server_client_set_overlay(t.c, 20, nullptr, nullptr, draw, nullptr, release, nullptr, nullptr);
  ASSERT_TRUE(run_until([&] { return t.c->overlay_draw == nullptr; }));
  EXPECT_EQ(freed, 4);
}

// Panes that end at a key or a click: a modal pane made to close on a key goes at C-c, one made
// to close on a click goes at a press outside it (not a release), and a dead pane kept until a
// key goes at the first key.
TEST_F(ClientKeys, PanesThatEndOnAKeyOrAClick) {
  options_set_number(s->options, "mouse", 1);
  struct window_pane *modal = panes[1];
  w->modal = modal;
  w->active = modal;
  modal->flags |= PANE_ESCAPECLOSE;
  EXPECT_EQ(type("a"), "a");
  EXPECT_EQ(type("\003"), "");
  EXPECT_EQ(window_count_panes(w, 1), 1u);
  EXPECT_EQ(w->modal, nullptr);
  program[1] = -1;  // closed with the pane

  modal = window_add_pane(w, nullptr, 0, 0);
  modal->xoff = 21;
  modal->sx = 19;
  modal->sy = 10;
  w->modal = modal;
  w->active = modal;
  modal->flags |= PANE_CLICKCLOSE;
  type("\033[<0;3;4m");
  EXPECT_EQ(window_count_panes(w, 1), 2u);
  type("\033[<0;3;4M");
  EXPECT_EQ(window_count_panes(w, 1), 1u);
  EXPECT_EQ(w->modal, nullptr);

  // The pane's program is gone; the pane is kept until a key is pressed in it.
  w->active = panes[0];
  options_set_number(panes[0]->options, "remain-on-exit", 3);
  bufferevent_free(panes[0]->event);
  panes[0]->event = nullptr;
  close(panes[0]->fd);
  panes[0]->fd = -1;
  panes[0]->flags |= PANE_EXITED | PANE_STATUSREADY;
  struct window_pane *other = window_add_pane(w, nullptr, 0, 0);
  type("\033[<0;3;4M");  // a click is not a key
  EXPECT_EQ(window_count_panes(w, 1), 2u);
  type("x");
  EXPECT_EQ(window_count_panes(w, 1), 1u);
  EXPECT_EQ(w->active, other);
}

// A pane that takes keys directly gets them before any table.
TEST_F(ClientKeys, DirectKeysPaneBypassesTables) {
  bind("root", "x", "set -g @last x");
  panes[0]->flags |= PANE_KEYSDIRECT;
  EXPECT_EQ(type("\002x"), "\002x");
  EXPECT_EQ(last(), "");
  EXPECT_STREQ(t.c->keytable->name, "root");
}

}  // namespace

namespace {

class ClientTheme : public ::testing::Test {
 protected:
  void SetUp() override { test_global_options_create(); }
  void TearDown() override { test_global_options_free(); }
};

TEST_F(ClientTheme, ColoursFollowTheReportedOrForcedTheme) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", {"clear=x", "cup=y"}), "");
  options_set_string(global_options, "dark-theme-black", 0, "%s", "colour17");
  options_set_string(global_options, "light-theme-black", 0, "%s", "colour231");

  // A dark background suggests the dark theme.
  t.tty->bg = 0;
  server_client_update_theme_colours(t.c);
  EXPECT_EQ(t.c->theme_colours[0], 17 | COLOUR_FLAG_256);

  // A reported theme wins over the background; the option wins over both.
  t.c->theme = 1;
  server_client_update_theme_colours(t.c);
  EXPECT_EQ(t.c->theme_colours[0], 231 | COLOUR_FLAG_256);
  options_set_number(global_options, "theme", 3);
  server_client_update_theme_colours(t.c);
  EXPECT_EQ(t.c->theme_colours[0], 17 | COLOUR_FLAG_256);

  // "terminal": the terminal's own colours.
  options_set_number(global_options, "theme", 1);
  server_client_update_theme_colours(t.c);
  EXPECT_EQ(t.c->theme_colours[0], 0);
  EXPECT_EQ(t.c->theme_colours[1], 7);
}

}  // namespace

namespace {

TEST(OverlayRanges, SegmentsAroundARectangle) {
  struct visible_ranges r;
  r.used = 0;
  struct Case {
    unsigned int px, py, nx;
    std::vector<std::pair<unsigned int, unsigned int>> want;
  } cases[] = {
      {0, 0, 80, {{0, 80}}},                 // above the rectangle at 10,5 10x4
      {0, 9, 80, {{0, 80}}},                 // below it
      {0, 5, 80, {{0, 10}, {20, 60}}},       // through it
      {12, 6, 5, {{0, 0}, {0, 0}}},          // wholly covered
      {15, 7, 20, {{0, 0}, {20, 15}}},       // starting inside
      {2, 8, 10, {{2, 8}, {0, 0}}},          // ending inside
  };
  for (const Case &c : cases) {
    server_client_overlay_range(10, 5, 10, 4, c.px, c.py, c.nx, &r);
    ASSERT_EQ(r.used, c.want.size()) << c.px << "," << c.py;
    for (size_t i = 0; i < c.want.size(); i++) {
      EXPECT_EQ(r.ranges[i].px, c.want[i].first) << c.px << "," << c.py << " #" << i;
      EXPECT_EQ(r.ranges[i].nx, c.want[i].second) << c.px << "," << c.py << " #" << i;
    }
  }
  server_client_overlay_range(10, 5, 10, 4, 12, 6, 5, &r);
  EXPECT_TRUE(server_client_ranges_is_empty(&r));
}

}  // namespace
