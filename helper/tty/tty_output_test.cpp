#include <event2/buffer.h>
#include <event2/event.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "helper/testing/options_test_util.h"
#include "helper/ipc/proc.h"
#include "helper/screen/screen.h"
#include "helper/tty/tty.h"
#include "helper/testing/tty_test_util.h"

namespace {

class TtyOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
    if (proc_event_base == nullptr)
      proc_event_base = event_base_new();
    caps = TestTty::read_caps("xterm-256color");
  }
  void TearDown() override { test_global_options_free(); }

  // Makes t's terminal one on a real 100x30 pty, with a master that does not block; `slave_too`
  // makes the terminal's side not block either. The caller closes both.
  void open_on_pty(TestTty &t, int *master, int *slave, bool slave_too) {
    struct winsize ws = {};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ASSERT_EQ(openpty(master, slave, nullptr, nullptr, &ws), 0);
    fcntl(*master, F_SETFL, O_NONBLOCK);
    if (slave_too)
      fcntl(*slave, F_SETFL, O_NONBLOCK);
    ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
    tty_term_free(t.tty->term);
    t.tty->term = nullptr;
    evbuffer_free(t.tty->out);
    evbuffer_free(t.tty->in);
    t.c->fd = *slave;
    ASSERT_EQ(tty_init(t.tty, t.c), 0);
    tty_resize(t.tty);
  }

  std::vector<std::string> caps;
};

// A terminal that takes only a little: a pipe with room for one page that nobody reads.
struct SlowPipe {
  int fds[2];
  SlowPipe() {
    EXPECT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
  }
  ~SlowPipe() {
    close(fds[0]);
    close(fds[1]);
  }
};

TEST_F(TtyOutput, StuckTerminalDiscardsAndIsRedrawnWhenItCatchesUp) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps, 100, 40), "");
  t.start();
  SlowPipe p;
  t.c->fd = p.fds[1];

  std::string big(40000, 'x');
  tty_add_output(t.tty, big.data(), big.size());
  tty_write_out(t.tty);
  EXPECT_TRUE(t.tty->flags & TTYF_BLOCKED);
  EXPECT_EQ(evbuffer_get_length(t.tty->out), 0u);
  EXPECT_GT(t.c->discarded, 30000u);

  // While blocked, output only counts.
  tty_add_output(t.tty, "abc", 3);
  EXPECT_EQ(evbuffer_get_length(t.tty->out), 0u);
  EXPECT_EQ(t.tty->discarded, 3u);

  // Less than 501 bytes offered in a period: unblocked, invalidated, redrawn whole.
  t.c->flags = 0;
  tty_discard_timer_fire(t.tty);
  EXPECT_FALSE(t.tty->flags & TTYF_BLOCKED);
  EXPECT_EQ(t.c->flags & CLF_REDRAW_ALL, CLF_REDRAW_ALL);
  EXPECT_GT(evbuffer_get_length(t.tty->out), 0u);  // invalidation resets the terminal
  t.c->fd = -1;
}

TEST_F(TtyOutput, TerminalThatNeverBecomesWritableCannotGrowTheServer) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps, 80, 24), "");
  t.start();
  // No write ever happens: the buffer is bounded at the point of queueing.
  std::string chunk(1000, 'y');
  for (int i = 0; i < 1000; i++)
    tty_add_output(t.tty, chunk.data(), chunk.size());
  EXPECT_TRUE(t.tty->flags & TTYF_BLOCKED);
  EXPECT_LE(evbuffer_get_length(t.tty->out), (size_t)80 * 24 * 8 * TTY_OUT_SLACK);
}

TEST_F(TtyOutput, NeverDiscardOutputIsKeptUpToItsCap) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps, 100, 40), "");
  t.start();
  SlowPipe p;
  t.c->fd = p.fds[1];

  std::string sel(100000, 's');
  t.tty->flags |= TTYF_NO_DISCARD;
  tty_add_output(t.tty, sel.data(), sel.size());
  tty_write_out(t.tty);
  EXPECT_FALSE(t.tty->flags & TTYF_BLOCKED);
  EXPECT_GT(evbuffer_get_length(t.tty->out), 90000u);

  // Past the hard cap even this output goes, so that a stuck terminal cannot grow the server.
  std::string more(TTY_NO_DISCARD_MAX, 'm');
  tty_add_output(t.tty, more.data(), more.size());
  tty_write_out(t.tty);
  EXPECT_TRUE(t.tty->flags & TTYF_BLOCKED);
  EXPECT_EQ(evbuffer_get_length(t.tty->out), 0u);
  t.c->fd = -1;
}

TEST_F(TtyOutput, RequestsAndRepeats) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  t.start();
  tty_send_requests(t.tty);
  EXPECT_EQ(t.take_output(), "\033[c\033[>c\033[>q\033[?2026$p\033]10;?\033\\\033]11;?\033\\");
  EXPECT_TRUE(t.tty->flags & TTYF_FG_WAIT);
  tty_repeat_requests(t.tty, 0);
  EXPECT_EQ(t.take_output(), "");
  tty_repeat_requests(t.tty, 1);
  EXPECT_EQ(t.take_output(), "\033]10;?\033\\\033]11;?\033\\");

  // A terminal that is not xterm-like is asked nothing and counts as answered.
  TestTty u;
  ASSERT_EQ(u.open_terminal("plain", {"clear=x", "cup=y"}), "");
  u.start();
  tty_send_requests(u.tty);
  EXPECT_EQ(u.take_output(), "");
  EXPECT_EQ(u.tty->flags & TTYF_ALL_REQUESTS, TTYF_ALL_REQUESTS);
}

TEST_F(TtyOutput, SynchronizedOutputAndSelection) {
  std::vector<std::string> s = caps;
  s.push_back("Sync=\033[?2026%?%p1%{1}%-%tl%eh%;");
  s.push_back("Ms=\033]52;%p1%s;%p2%s\007");
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", s), "");
  t.start();
  tty_sync_start(t.tty);
  tty_sync_start(t.tty);
  EXPECT_EQ(t.take_output(), "\033[?2026h");
  tty_sync_end(t.tty);
  tty_sync_end(t.tty);
  EXPECT_EQ(t.take_output(), "\033[?2026l");

  tty_set_selection_tty(t.tty, "c", "abcd", 4);
  EXPECT_EQ(t.take_output(), "\033]52;c;YWJjZA==\007");
  t.tty->flags &= ~TTYF_NO_DISCARD;
  tty_set_selection_tty(t.tty, nullptr, "abcd", 4);
  EXPECT_EQ(t.take_output(), "");
  EXPECT_TRUE(t.tty->flags & TTYF_NO_DISCARD);
}

TEST_F(TtyOutput, ModesFollowThePane) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  t.start();
  tty_update_mode(t.tty, MODE_CURSOR | MODE_MOUSE_BUTTON, nullptr);
  EXPECT_EQ(t.take_output(),
            "\033[?1006l\033[?1000l\033[?1002l\033[?1003l\033[?1006h\033[?1000h\033[?1002h");
  tty_update_mode(t.tty, 0, nullptr);
  EXPECT_EQ(t.take_output(), "\033[?25l\033[?1006l\033[?1000l\033[?1002l\033[?1003l");
}

// Colour floods were thrown away: a pty holds about 12 KiB, the write event ran once a turn of the
// loop, and a turn drew more than that.
TEST_F(TtyOutput, QueuedOutputIsWrittenBetweenTurnsAsFastAsThePtyTakesIt) {
  int master = -1, slave = -1;
  TestTty t;
  open_on_pty(t, &master, &slave, true);
  ASSERT_FALSE(HasFatalFailure());
  char *cause = nullptr;
  ASSERT_EQ(tty_open(t.tty, &cause), 0);
  t.take_output();

  // Never written before the terminal has been started.
  t.tty->flags &= ~TTYF_STARTED;
  tty_add_output(t.tty, "early", 5);
  tty_write_queued(t.tty);
  EXPECT_EQ(t.take_output(), "early");
  t.tty->flags |= TTYF_STARTED;

  // Two turns' worth of output, more than the pty holds and less than the discard rule allows
  // (100 x 30 x 8 bytes): written as the pty takes it, without the loop's write event, whole and
  // in order, and nothing thrown away.
  std::string sent;
  for (int i = 0; sent.size() < 20000; i++)
    sent += "line " + std::to_string(i) + "\r\n";
  tty_add_output(t.tty, sent.data(), sent.size());
  tty_write_queued(t.tty);
  size_t left = evbuffer_get_length(t.tty->out);
  EXPECT_LT(left, sent.size());
  EXPECT_GT(left, 0u) << "the pty took everything at once: the test shows nothing";

  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    struct pollfd pfd = {master, POLLIN, 0};
    if (poll(&pfd, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0)
        got.append(buf, (size_t)n);
    }
    tty_write_queued(t.tty);
  }
  EXPECT_EQ(got.size(), sent.size()) << "still queued: " << evbuffer_get_length(t.tty->out);
  EXPECT_TRUE(got == sent);
  EXPECT_FALSE(t.tty->flags & TTYF_BLOCKED);
  EXPECT_EQ(t.c->discarded, 0u);

  tty_close(t.tty);
  t.tty->out = evbuffer_new();
  t.tty->in = evbuffer_new();
  close(slave);
  close(master);
  t.c->fd = -1;
}

// Start and stop on a real terminal device.
TEST_F(TtyOutput, StartAndStopOnAPty) {
  int master = -1, slave = -1;
  TestTty t;
  open_on_pty(t, &master, &slave, false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(t.tty->sx, 100u);
  EXPECT_EQ(t.tty->sy, 30u);
  char *cause = nullptr;
  ASSERT_EQ(tty_open(t.tty, &cause), 0);
  std::string out = t.take_output();
  EXPECT_EQ(out.rfind("\033[?1049h", 0), 0u);  // smcup first, then clear
  EXPECT_NE(out.find("\033[H\033[2J"), std::string::npos);
  EXPECT_NE(out.find("\033[?2004h"), std::string::npos);

  tty_stop_tty(t.tty);
  // The pty passes the bytes on asynchronously: read until the last of them arrives.
  std::string stop;
  for (int tries = 0; tries < 500 && stop.find("\033[?2031l") == std::string::npos; tries++) {
    struct pollfd pfd = {master, POLLIN, 0};
    if (poll(&pfd, 1, 10) <= 0)
      continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0)
      stop.append(buf, (size_t)n);
  }
  EXPECT_NE(stop.find("\033[?1049l"), std::string::npos);  // rmcup
  EXPECT_NE(stop.find("\033[?25h"), std::string::npos);    // cnorm
  EXPECT_NE(stop.find("\033[?2004l"), std::string::npos);  // bracketed paste off

  tty_close(t.tty);
  t.tty->out = evbuffer_new();
  t.tty->in = evbuffer_new();
  close(slave);
  close(master);
  t.c->fd = -1;
}

}  // namespace
