// Control mode without a server: control clients on socket pairs whose output buffer the test
// reads as the peer would, panes whose pty output the test puts in their input buffer, and a
// fake clock for the ages that decide pausing and "too far behind".
#include "helper/ipc/control.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/ipc/monitor.h"
#include "helper/ipc/control_state.h"
#include "helper/ipc/server_client.h"
#include "helper/testing/session_test_util.h"
#include "helper/session/window_size.h"

namespace {

// Counts in the unit of the ages the tests expect. Moving it by 250 between a pane's output and
// the write callback makes that output 250 old. It stands at file level because the clock callback
// takes no argument.
uint64_t control_fake_now;
uint64_t fakeClock() {
  return control_fake_now;
}

// Each test starts with two sessions of one window each, so that there is a pane the client under
// test may see and one it may not. Tests drive control mode by hand: paneOutput queues, writable
// runs the write callback, and take or takeLines reads what came out. No event loop runs between
// these steps, so nothing is written behind a test's back.
class Control : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // gtest makes a new fixture object for every test, so the flag is static and the event
    // handlers are built once per process.
    static bool built = false;
    if (!built) {
      control_build_events();
      built = true;
    }
    // Restarting at the same value keeps ages independent of the test that ran before.
    control_fake_now = 1000;
    control_set_clock(fakeClock);
    s1_ = new_session("one");
    wl1_ = new_window(s1_, 0);
    s2_ = new_session("two");
    wl2_ = new_window(s2_, 0);
  }

  // Undoes newControl by hand. A client leaves the global list before its memory goes, and
  // control_stop runs while the descriptors are still open. The sessions go last, in the base
  // class, because clients point to them.
  void TearDown() override {
    for (struct client *c : clients_) {
      TAILQ_REMOVE(&clients, c, entry);
      control_stop(c);
      close(c->fd);
      close(c->out_fd);
      free((void *)c->name);
      free(c->exit_message);
      test_client_stop_timers(c);
      free(c);
    }
    for (int fd : fds_)
      close(fd);
    control_set_clock(nullptr);
    ObjectWorld::TearDown();
  }

  // Builds only as much of a client as control mode needs; xcalloc leaves every other field zero
  // or null. The session may be null, which gives a client that is attached to nothing. The
  // session pointer is stored without taking a reference, so the session has to outlive the
  // client.
  struct client *newControl(const char *name, struct session *s, uint64_t flags = 0) {
    auto *c = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
    c->name = xstrdup(name);
    c->references = 1;  // the test's own; events take and give back theirs
    c->flags = CLF_CONTROL | CLF_UTF8 | flags;
    // Input and output each get a pair of their own. The client keeps the first end of each, and
    // the other ends stay open in fds_ until TearDown. No test reads those ends, since output is
    // taken from the buffer before it reaches a socket.
    int in[2], out[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, in), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, out), 0);
    c->fd = in[0];
    c->out_fd = out[0];
    fds_.push_back(in[1]);
    fds_.push_back(out[1]);
    c->session = s;
    TAILQ_INSERT_TAIL(&clients, c, entry);
    clients_.push_back(c);
    control_start(c);
    return c;
  }

  // Gives the pane a pty stand-in, so that it counts as open and has an input buffer.
  struct window_pane *openPane(struct window_pane *wp) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    wp->fd = sv[0];
    // With no options given, freeing the bufferevent does not close the descriptor.
    wp->event = bufferevent_socket_new(proc_event_base, sv[0], 0);
    fds_.push_back(sv[1]);
    return wp;
  }

  struct window_pane *splitPane(struct window *w) {
    struct window_pane *wp = window_add_pane(w, nullptr, 0, 0);
    return openPane(wp);
  }

  // What a pty read does for control clients: the bytes arrive, every control client with a
  // session queues them, then the parser consumes them.
  void paneOutput(struct window_pane *wp, const std::string &bytes) {
    // A socket bufferevent keeps the end of its input buffer frozen for everyone but its own read,
    // and evbuffer_add would fail on it. It is opened for this one addition and frozen again.
    struct evbuffer *in = bufferevent_get_input(wp->event);
    evbuffer_unfreeze(in, 0);
    evbuffer_add(in, bytes.data(), bytes.size());
    evbuffer_freeze(in, 0);
    for (struct client *c : clients_) {
      // A test can take a client out of later output by clearing its session.
      if (c->session != nullptr)
        control_write_output(c, wp);
    }
    // The bytes stay in the input buffer and only the consumed position moves. It moves after the
    // loop, so that every client queues against the same starting position.
    wp->offset.used += bytes.size();
  }

  // Everything written to the client so far, taken out of its output buffer as the peer reads.
  static std::string take(struct client *c) {
    // Empties the buffer, so two calls in a row give the output and then an empty string. Tests
    // use this to show that a step wrote nothing.
    struct evbuffer *out = control_get_output(c);
    std::string s(evbuffer_get_length(out), '\0');
    // The socket's bufferevent keeps the start of its output to itself while it owns the
    // descriptor; the test stands in for its write.
    evbuffer_unfreeze(out, 1);
    EXPECT_EQ(evbuffer_remove(out, s.data(), s.size()), (int)s.size());
    evbuffer_freeze(out, 1);
    return s;
  }
  // Gives the lines without their newlines: "a\nb\n" becomes "a" and "b", with start ending at 4,
  // the size of the text. Text after the last newline fails the test, because control mode has to
  // write whole lines.
  static std::vector<std::string> takeLines(struct client *c) {
    std::string all = take(c);
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = all.find('\n', start)) != std::string::npos) {
      lines.push_back(all.substr(start, nl - start));
      start = nl + 1;
    }
    EXPECT_EQ(start, all.size()) << "unterminated line";
    return lines;
  }
  // Stands in for the event loop reporting that the client's socket can take more. Queued pane
  // output reaches the output buffer in these tests only through this call.
  static void writable(struct client *c) { control_write_callback(nullptr, c); }

  static std::string pct(unsigned int id) { return "%" + std::to_string(id); }

  struct session *s1_, *s2_;
  struct winlink *wl1_, *wl2_;
  // Clients made by newControl, which TearDown stops and frees.
  std::vector<struct client *> clients_;
  // The far ends of the socket pairs; the ends given to clients are closed through the client.
  std::vector<int> fds_;
};

// A byte below space, or a backslash, becomes a backslash and three octal digits: tab is 9 and
// gives \011. The byte 0x7f and everything from 0x80 up pass through, so UTF-8 text stays readable
// and even a stray 0xff is kept.
TEST(ControlEscape, ControlBytesAndBackslashAreOctalEverythingElseIsKept) {
  struct {
    std::string in, out;
  } cases[] = {
      {"a\tb\\c", "a\\011b\\134c"},
      {"\033[1;31mred\033[m", "\\033[1;31mred\\033[m"},
      {"\r\n", "\\015\\012"},
      {std::string("\0\x1f ~\x7f", 5), "\\000\\037 ~\x7f"},
      {"\xc3\xa9\xe2\x94\x80\xff", "\xc3\xa9\xe2\x94\x80\xff"},
      {"", ""},
  };
  for (const auto &tc : cases) {
    // Four times the input is the worst case, when every byte turns into a backslash and three
    // digits.
    std::string buf(tc.in.size() * 4, '\0');
    // The length is passed because one case holds a NUL byte. The result is measured by the
    // returned end, not by a terminator; for empty input the end equals the start.
    char *end = control_escape(buf.data(), reinterpret_cast<const unsigned char *>(tc.in.data()),
                               tc.in.size());
    EXPECT_EQ(std::string(buf.data(), end), tc.out);
  }
}

TEST_F(Control, PaneOutputBecomesAnEscapedOutputLine) {
  struct client *c = newControl("c", s1_);
  struct window_pane *wp = openPane(wl1_->window->active);
  paneOutput(wp, "a\tb\\c");
  writable(c);
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%output " + pct(wp->id) + " a\\011b\\134c"}));

  // A pane of a window outside the client's session is not its business.
  struct window_pane *other = openPane(wl2_->window->active);
  // paneOutput offers these bytes to the client as well, since it has a session. The empty result
  // therefore shows that control mode itself leaves the pane out.
  paneOutput(other, "elsewhere");
  writable(c);
  EXPECT_EQ(take(c), "");
}

// Fills the input buffer directly instead of through paneOutput, because evbuffer_add could gather
// the bytes into one piece. Each added reference is a piece of its own, so a single block of
// output has to be collected across 40 of them.
TEST_F(Control, OutputSpreadOverManyBufferPiecesArrivesWhole) {
  struct client *c = newControl("c", s1_);
  struct window_pane *wp = openPane(wl1_->window->active);
  static const char piece[] = "ab\\";
  struct evbuffer *in = bufferevent_get_input(wp->event);
  evbuffer_unfreeze(in, 0);
  for (int i = 0; i < 40; i++)
    evbuffer_add_reference(in, piece, 3, nullptr, nullptr);
  evbuffer_freeze(in, 0);
  control_write_output(c, wp);
  // 40 pieces of 3 bytes. Each piece grows to 6 characters in the expected line, because its
  // backslash becomes \134.
  wp->offset.used += 120;
  writable(c);
  std::string want;
  for (int i = 0; i < 40; i++)
    want += "ab\\134";
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%output " + pct(wp->id) + " " + want}));
}

// Both panes have 5000 bytes waiting when the callback runs. Each gets a first line of 1365 bytes,
// in the order in which they were queued, and 3635 bytes are left for later. Without such sharing
// the first pane could fill the buffer alone.
TEST_F(Control, TwoBusyPanesShareTheFirstRoundInThirds) {
  struct client *c = newControl("c", s1_);
  struct window_pane *a = openPane(wl1_->window->active);
  struct window_pane *b = splitPane(wl1_->window);
  paneOutput(a, std::string(5000, 'a'));
  paneOutput(b, std::string(5000, 'b'));
  writable(c);
  std::vector<std::string> lines = takeLines(c);
  // Stops the test here if there are too few lines, since the next checks index the first two.
  ASSERT_GE(lines.size(), 2u);
  // The space at the end matters: without it the prefix for pane %1 would also match a line of
  // pane %10.
  std::string ha = "%output " + pct(a->id) + " ", hb = "%output " + pct(b->id) + " ";
  EXPECT_EQ(lines[0], ha + std::string(1365, 'a'));
  EXPECT_EQ(lines[1], hb + std::string(1365, 'b'));

  // Rounds go on until the buffer is full, then the rest waits for the next callback; in the
  // end each pane's bytes arrive whole and in order.
  size_t got_a = 0, got_b = 0;
  // The lines already taken above are counted first, and each pass then fetches the next batch.
  // Twenty is an upper bound; once both panes are drained the batches are empty and the remaining
  // passes add nothing. Letters are not escaped, so a line's length without its header equals the
  // number of pane bytes it carries.
  for (int round = 0; round < 20; round++) {
    for (const std::string &line : lines) {
      if (line.rfind(ha, 0) == 0)
        got_a += line.size() - ha.size();
      else if (line.rfind(hb, 0) == 0)
        got_b += line.size() - hb.size();
      else
        ADD_FAILURE() << line;
    }
    writable(c);
    lines = takeLines(c);
  }
  EXPECT_EQ(got_a, 5000u);
  EXPECT_EQ(got_b, 5000u);
}

// A line written while nothing is queued goes straight to the output buffer. Once pane output is
// waiting, a line becomes a block in the same queue, and so "after" comes out between "one" and
// "two", which stay separate output lines.
TEST_F(Control, LinesKeepTheirPlaceBehindQueuedOutput) {
  struct client *c = newControl("c", s1_);
  struct window_pane *wp = openPane(wl1_->window->active);
  control_write(c, "before");
  paneOutput(wp, "one");
  control_write(c, "after");
  paneOutput(wp, "two");
  // Only "before" may be here ahead of the write callback. If "after" showed up too, it would have
  // overtaken "one".
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"before"}));
  writable(c);
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%output " + pct(wp->id) + " one", "after",
                                                    "%output " + pct(wp->id) + " two"}));
}

// A reply between its begin and end guards has to stay in one piece. A notification raised inside
// is held back and comes out right after the end guard, while command output goes through at once.
// With no block open, as for the last one, a notification is written immediately.
TEST_F(Control, NotificationsWaitForTheOpenBlockToClose) {
  struct client *c = newControl("c", s1_);
  control_write_guard(c, "begin", 100, 7, 1);
  // The text is a printf format, so the doubled percent sign comes out as one.
  control_notify_write(c, "%%sessions-changed");
  control_write(c, "output");
  control_write_guard(c, "end", 100, 7, 1);
  control_notify_write(c, "%%later");
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%begin 100 7 1", "output", "%end 100 7 1",
                                                    "%sessions-changed", "%later"}));
}

TEST_F(Control, PauseAfterPausesAnOldPaneUntilContinued) {
  // With this flag set, output lines take the extended form, which carries the age of the output.
  struct client *c = newControl("c", s1_, CLF_PAUSE_AFTER);
  c->pause_age = 1000;
  struct window_pane *wp = openPane(wl1_->window->active);
  std::string id = pct(wp->id);

  paneOutput(wp, "young");
  // The age runs from the moment the output was queued to the write, hence the 250 in the line.
  // That is below pause_age, so the text is still delivered.
  control_fake_now += 250;
  writable(c);
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%extended-output " + id + " 250 : young"}));

  paneOutput(wp, "old");
  // Reaching pause_age is enough: at exactly 1000 the pane is paused. The waiting "old" is dropped
  // rather than kept, which is why it does not reappear after the pane is continued.
  control_fake_now += 1000;
  writable(c);
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%pause " + id}));
  // Output that arrives during the pause is not stored for later either.
  paneOutput(wp, "while paused");
  writable(c);
  EXPECT_EQ(take(c), "");
  int off;
  // A paused pane has no position for this client to report, and off stays 0. The slow client test
  // below shows the contrast: a pane switched off also gives null, but sets off to 1.
  EXPECT_EQ(control_pane_offset(c, wp, &off), nullptr);
  EXPECT_EQ(off, 0);

  // The pane goes on from its present position. The clock has not moved since "back" was queued,
  // so its age is 0.
  control_continue_pane(c, wp);
  paneOutput(wp, "back");
  writable(c);
  EXPECT_EQ(takeLines(c),
            (std::vector<std::string>{"%continue " + id, "%extended-output " + id + " 0 : back"}));
}

// Tries the last age that is still accepted and the first one that is not. pause_age is not in use
// here, so the client cannot be spared by pausing the pane and has to go.
TEST_F(Control, OutputFiveMinutesOldIsTooFarBehind) {
  struct window_pane *wp = openPane(wl1_->window->active);
  for (uint64_t age : {299999u, 300000u}) {
    struct client *c = newControl("c", s1_);
    paneOutput(wp, "x");
    // The clock moves after the output is queued and before the callback looks at it, which makes
    // the block exactly this old.
    control_fake_now += age;
    writable(c);
    if (age < 300000) {
      EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%output " + pct(wp->id) + " x"}));
      EXPECT_FALSE(c->flags & CLF_EXIT);
    } else {
      // The late output is not written. The client is marked to exit with a message, and
      // control_all_done holds because no queued output is left to wait for.
      EXPECT_EQ(take(c), "");
      EXPECT_TRUE(c->flags & CLF_EXIT);
      ASSERT_NE(c->exit_message, nullptr);
      EXPECT_STREQ(c->exit_message, "too far behind");
      EXPECT_TRUE(control_all_done(c));
    }
    // Keeps this client out of the next pass, where paneOutput would otherwise queue the new
    // output for it as well.
    c->session = nullptr;
  }
}

TEST_F(Control, RepliesReaching64MiBAreTooFarBehindAndLaterLinesDropped) {
  struct client *c = newControl("c", s1_);
  // Leaves 8 bytes below the limit. The filler goes straight into the buffer, so it is not itself
  // subject to the check in control_write.
  std::string big(CONTROL_REPLY_LIMIT - 8, 'x');
  evbuffer_add(control_get_output(c), big.data(), big.size());
  control_write(c, "123456");  // 7 bytes with its newline: just below the limit
  EXPECT_FALSE(c->flags & CLF_EXIT);
  // Two more bytes with the newline: from one below the limit to one above it. The line is refused
  // as a whole, as the check of the buffer's tail below shows.
  control_write(c, "7");
  EXPECT_TRUE(c->flags & CLF_EXIT);
  EXPECT_TRUE(c->flags & CLF_REPLY_OVERFLOW);
  EXPECT_STREQ(c->exit_message, "too far behind");
  std::string all = take(c);
  EXPECT_EQ(all.substr(big.size()), "123456\n");
  // The buffer is empty again by now, yet the line is still dropped: what counts is that the
  // client overflowed once, not how full it is at the moment.
  control_write(c, "dropped");
  EXPECT_EQ(take(c), "");
}

TEST_F(Control, SlowClientStopsItsPaneOnlyWhileItWatchesAlone) {
  struct client *c = newControl("c", s1_);
  struct window_pane *wp = openPane(wl1_->window->active);
  paneOutput(wp, "x");
  // Starts at a value the call does not produce here, so the 0 below must have been written by it.
  int off = -1;
  ASSERT_NE(control_pane_offset(c, wp, &off), nullptr);
  EXPECT_EQ(off, 0);
  // Filling the output buffer to the low mark makes the client count as slow. The pane still has a
  // position for this client, but off now becomes 1.
  std::string fill(CONTROL_BUFFER_LOW, 'f');
  evbuffer_add(control_get_output(c), fill.data(), fill.size());
  ASSERT_NE(control_pane_offset(c, wp, &off), nullptr);
  EXPECT_EQ(off, 1);

  // Switching the pane off also drops what was queued for it: the "x" from above is missing from
  // the lines at the end.
  control_set_pane_off(c, wp);
  EXPECT_EQ(control_pane_offset(c, wp, &off), nullptr);
  EXPECT_EQ(off, 1);
  paneOutput(wp, "skipped");
  // Delivery starts again at the pane's current position, so "skipped" is never sent.
  control_set_pane_on(c, wp);
  paneOutput(wp, "seen");
  // Takes the filler out first. It has no newline, so takeLines would run it together with the
  // output line.
  take(c);
  writable(c);
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%output " + pct(wp->id) + " seen"}));
}

// A client finds the end of a reply by its closing guard, so command output must not look like
// one. The match needs %end or %error as the first word of a line and exactly three integers after
// it; two or four leave the line alone. Leading blanks, signs, an underscore between digits and a
// trailing carriage return still match. Only the percent sign is changed, to its octal form \045.
TEST_F(Control, CommandOutputThatReadsAsAClosingGuardIsEscaped) {
  struct client *c = newControl("c", s1_);
  struct {
    const char *in, *out;
  } cases[] = {
      {"%end 1 2 3", "\\045end 1 2 3"},
      {"%error 1797222059 318 1", "\\045error 1797222059 318 1"},
      {"  %end  +1 2_0 -3\r", "  \\045end  +1 2_0 -3\r"},
      {"text\n%end 1 2 3\nmore", "text\n\\045end 1 2 3\nmore"},
      {"%end of story", "%end of story"},
      {"%end 1 2", "%end 1 2"},
      {"%end 1 2 3 4", "%end 1 2 3 4"},
      {"%begin 1 2 3", "%begin 1 2 3"},
      {"%ending 1 2 3", "%ending 1 2 3"},
      {"50%end 1 2 3", "50%end 1 2 3"},
  };
  // Each case is checked on its own. In the one with three lines, only the middle line is a match
  // and the others come out untouched.
  for (const auto &tc : cases) {
    // Passed as an argument, so that the percent signs in the text are not read as part of a
    // format.
    control_write(c, "%s", tc.in);
    EXPECT_EQ(take(c), std::string(tc.out) + "\n") << tc.in;
  }
  // The guards themselves are written as they are.
  control_write_guard(c, "begin", 1, 2, 1);
  control_write_guard(c, "end", 1, 2, 1);
  EXPECT_EQ(take(c), "%begin 1 2 1\n%end 1 2 1\n");
}

TEST_F(Control, ControlBytesInNotificationValuesCannotForgeLines) {
  struct client *c = newControl("c", s1_);
  // Written raw, the newline would make %exit look like a line of its own. The newline and the tab
  // become octal, while the backslash is kept, unlike in pane output.
  control_notify_write(c, "%%window-renamed @1 %s", "a\n%exit\tb\\c");
  EXPECT_EQ(takeLines(c), (std::vector<std::string>{"%window-renamed @1 a\\012%exit\\011b\\c"}));
}

// Fires each event once and compares what four clients receive: A in the session that holds the
// window, B in another session, N without a session, and X in the first session but already
// exiting, which must get nothing. Where the window matters, A gets the plain form and B the
// "unlinked" one or nothing.
TEST_F(Control, EveryNotificationReachesExactlyItsReceivers) {
  window_set_name(wl1_->window, "first");
  struct client *a = newControl("A", s1_);
  struct client *b = newControl("B", s2_);
  struct client *n = newControl("N", nullptr);
  struct client *x = newControl("X", s1_, CLF_EXIT);
  struct window *w1 = wl1_->window;
  struct window_pane *p1 = w1->active;
  std::string w = "@" + std::to_string(w1->id);
  std::string sid1 = "$" + std::to_string(s1_->id), sid2 = "$" + std::to_string(s2_->id);

  struct Case {
    const char *event;
    std::function<void(struct event_payload *)> fill;
    std::string to_a, to_b, to_n;  // empty: nothing
  };
  auto buffer = [](struct event_payload *ep) {
    event_payload_set_string(ep, "paste_buffer", "b0");
  };
  // pane-mode-changed is listed twice because its pane may be an object or a string holding the
  // id. That string is set through a format, so "%%9" is stored as "%9".
  std::vector<Case> cases = {
      {"pane-mode-changed", [&](auto *ep) { event_payload_set_pane(ep, "pane", p1); },
       "%pane-mode-changed " + pct(p1->id), "%pane-mode-changed " + pct(p1->id),
       "%pane-mode-changed " + pct(p1->id)},
      {"pane-mode-changed", [&](auto *ep) { event_payload_set_string(ep, "pane", "%%9"); },
       "%pane-mode-changed %9", "%pane-mode-changed %9", "%pane-mode-changed %9"},
      {"window-layout-changed", [&](auto *ep) { event_payload_set_window(ep, "window", w1); },
       "%layout-change " + w, "", ""},
      {"window-pane-changed", [&](auto *ep) { event_payload_set_window(ep, "window", w1); },
       "%window-pane-changed " + w + " " + pct(p1->id),
       "%window-pane-changed " + w + " " + pct(p1->id),
       "%window-pane-changed " + w + " " + pct(p1->id)},
      {"window-unlinked", [&](auto *ep) { event_payload_set_window(ep, "window", w1); },
       "%window-close " + w, "%unlinked-window-close " + w, ""},
      {"window-linked", [&](auto *ep) { event_payload_set_window(ep, "window", w1); },
       "%window-add " + w, "%unlinked-window-add " + w, ""},
      {"window-renamed", [&](auto *ep) { event_payload_set_window(ep, "window", w1); },
       "%window-renamed " + w + " " + w1->name, "%unlinked-window-renamed " + w + " " + w1->name,
       ""},
      {"client-session-changed", [&](auto *ep) { event_payload_set_client(ep, "client", a); },
       "%session-changed " + sid1 + " one", "%client-session-changed A " + sid1 + " one", ""},
      {"client-detached", [&](auto *ep) { event_payload_set_client(ep, "client", b); },
       "%client-detached B", "%client-detached B", "%client-detached B"},
      {"session-renamed", [&](auto *ep) { event_payload_set_session(ep, "session", s2_); },
       "%session-renamed " + sid2 + " two", "%session-renamed " + sid2 + " two",
       "%session-renamed " + sid2 + " two"},
      {"session-created", [&](auto *) {}, "%sessions-changed", "%sessions-changed",
       "%sessions-changed"},
      {"session-closed", [&](auto *) {}, "%sessions-changed", "%sessions-changed",
       "%sessions-changed"},
      {"session-window-changed", [&](auto *ep) { event_payload_set_session(ep, "session", s1_); },
       "%session-window-changed " + sid1 + " " + w, "%session-window-changed " + sid1 + " " + w,
       "%session-window-changed " + sid1 + " " + w},
      {"paste-buffer-changed", buffer,
       "%paste-buffer-changed b0", "%paste-buffer-changed b0", "%paste-buffer-changed b0"},
      {"paste-buffer-deleted", buffer,
       "%paste-buffer-deleted b0", "%paste-buffer-deleted b0", "%paste-buffer-deleted b0"},
  };
  // A payload without the item the line needs writes nothing.
  for (const char *event : {"pane-mode-changed", "window-layout-changed", "window-pane-changed",
                            "window-unlinked", "window-linked", "window-renamed",
                            "client-session-changed", "client-detached", "session-renamed",
                            "session-window-changed", "paste-buffer-changed",
                            "paste-buffer-deleted"})
    cases.push_back({event, [](auto *) {}, "", "", ""});

  // Clears whatever starting the clients may have written, so that every case begins with empty
  // buffers.
  for (struct client *c : {a, b, n, x})
    take(c);
  for (const Case &tc : cases) {
    struct event_payload *ep = event_payload_create();
    tc.fill(ep);
    // The handlers have run by the time this returns, so each client's lines can be read directly.
    events_fire(tc.event, ep);
    // Returns nothing, as ASSERT_EQ requires. A failed assertion leaves only this lambda, before
    // got[0] is touched, and the other clients are still checked.
    auto check = [&](struct client *c, const std::string &want) {
      std::vector<std::string> got = takeLines(c);
      if (want.empty()) {
        // got[0] is evaluated only when the expectation fails, and then there is at least one
        // line.
        EXPECT_TRUE(got.empty()) << tc.event << " to " << c->name << ": " << got[0];
      } else if (tc.event == std::string("window-layout-changed")) {
        // The layout texts themselves belong to the layout code; the line starts with the id.
        ASSERT_EQ(got.size(), 1u) << tc.event << " to " << c->name;
        EXPECT_EQ(got[0].rfind(want + " ", 0), 0u) << got[0];
      } else {
        EXPECT_EQ(got, std::vector<std::string>{want}) << tc.event << " to " << c->name;
      }
    };
    check(a, tc.to_a);
    check(b, tc.to_b);
    check(n, tc.to_n);
    check(x, "");
  }
}

TEST_F(Control, SubscriptionsReportInTheirSessionWindowAndPaneForms) {
  struct client *c = newControl("c", s1_);
  struct window_pane *wp = openPane(wl1_->window->active);
  std::string sid = "$" + std::to_string(s1_->id), wid = "@" + std::to_string(wl1_->window->id);
  // A subscription that belongs to no window or pane; its report has a dash in those places. The
  // window form fills in the window id and index, and the pane form fills in everything.
  control_add_sub(c, "s", MONITOR_NONE, -1, "#{session_name}\tcmd");
  control_add_sub(c, "w", MONITOR_WINDOW, (int)wl1_->window->id, "#{window_index}");
  control_add_sub(c, "p", MONITOR_PANE, (int)wp->id, "pane");
  // Runs one round of checks directly, so the test need not wait for a timer.
  monitor_timer_pass(c->control_state->subs);
  std::vector<std::string> lines = takeLines(c);
  // The order of the reports is not part of what is tested.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "%subscription-changed p " + sid + " " + wid + " 0 " + pct(wp->id) +
                           " : pane",
                       // A value from a program cannot hold a line break or a tab.
                       "%subscription-changed s " + sid + " - - - : one\\011cmd",
                       "%subscription-changed w " + sid + " " + wid + " 0 - : 0",
                   }));
  // Unchanged values are not reported again; a removed subscription is gone.
  control_remove_sub(c, "s");
  monitor_timer_pass(c->control_state->subs);
  EXPECT_EQ(take(c), "");
}

TEST_F(Control, APerWindowSizeCapsItsWindowWhateverTheType) {
  struct client *c = newControl("c", s1_, CLF_WINDOW_SIZES);
  struct window *w = wl1_->window;
  w->manual_sx = 200;
  w->manual_sy = 50;
  // Answers 0 for every client it is asked about.
  auto none = [](struct client *, int, int, struct session *, struct window *) { return 0; };
  unsigned int sx, sy, xp, yp;
  ASSERT_TRUE(clients_calculate_size(WINDOW_SIZE_MANUAL, 0, nullptr, s1_, w, none, &sx, &sy, &xp,
                                     &yp));
  EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(200u, 50u));

  // Smaller than the manual 200 by 50 in both directions, so both numbers change. The type is
  // still manual, which shows that the cap applies even where client sizes would not decide.
  control_set_window_size(c, w->id, 100, 30);
  ASSERT_TRUE(clients_calculate_size(WINDOW_SIZE_MANUAL, 0, nullptr, s1_, w, none, &sx, &sy, &xp,
                                     &yp));
  EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(100u, 30u));
  // Under "smallest" the control client's own size for the window is what it counts with.
  ASSERT_TRUE(clients_calculate_size(WINDOW_SIZE_SMALLEST, 0, nullptr, s1_, w, none, &sx, &sy,
                                     &xp, &yp));
  EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(100u, 30u));

  control_clear_window_size(c, w->id);
  EXPECT_FALSE(control_get_window_size(c, w->id, &sx, &sy));
}

}  // namespace
