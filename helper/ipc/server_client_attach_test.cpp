// An attached client's terminal on a real pty, driven by the event loop: opened, redrawn from its
// window, given pane output and resized, with everything written read back through the core's
// terminal and compared with the pane.
#include <event2/buffer.h>
#include <event2/event.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "core/terminal/terminal.h"
#include "core/terminal/testing/screen_text.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/proc.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"
#include "helper/screen/screen_write_feed_util.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/ipc/screen_redraw.h"
#include "helper/testing/tty_test_util.h"

namespace {

class Attached : public ::testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
    if (proc_event_base == nullptr)
      proc_event_base = event_base_new();
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);

    w.id = 4242;
    w.sx = 80;
    w.sy = 24;
    wl.window = &w;
    wl.session = &s;
    s.curw = &wl;
    s.options = options_create(global_s_options);
    wp.id = 7;
    wp.window = &w;
    wp.sx = 80;
    wp.sy = 24;
    wp.fd = -1;
    wp.palette.fg = wp.palette.bg = 8;
    w.options = options_create(global_w_options);
    wp.options = options_create(w.options);
    wp.flags = PANE_STYLECHANGED;
    window_update_scrollbar_options(&w);
    window_set_fill_cells(&w);
    screen_init(&wp.base, 80, 24, 100);
    screen_init(&wp.status_screen, 1, 1, 0);
    wp.screen = &wp.base;
    w.panes.push_back(&wp);
    w.active = &wp;

    // The client as identification leaves it: its terminal description list and descriptor.
    ASSERT_EQ(t.open_terminal("xterm-256color", TestTty::read_caps("xterm-256color")), "");
    tty_term_free(t.tty->term);
    t.tty->term = nullptr;
    evbuffer_free(t.tty->out);
    evbuffer_free(t.tty->in);
    t.tty->out = t.tty->in = nullptr;
    t.c->fd = slave;
    t.c->queue = cmdq_new();
    TAILQ_INIT(&t.c->input_requests);
    ASSERT_EQ(tty_init(t.tty, t.c), 0);
    tty_resize(t.tty);
    t.c->flags |= CLF_TERMINAL | CLF_ATTACHED;
    char *cause = nullptr;
    ASSERT_EQ(tty_open(t.tty, &cause), 0);
    t.c->session = &s;
    tty_update_client_offset(t.c);
    TAILQ_INSERT_TAIL(&clients, t.c, entry);
  }
  void TearDown() override {
    TAILQ_REMOVE(&clients, t.c, entry);
    tty_close(t.tty);
    redraw_free_scene(t.c->scene);
    t.c->scene = nullptr;
    t.tty->out = evbuffer_new();
    t.tty->in = evbuffer_new();
    cmdq_free(t.c->queue);
    t.c->fd = -1;
    close(slave);
    close(master);
    screen_free(&wp.base);
    screen_free(&wp.status_screen);
    options_free(wp.options);
    options_free(w.options);
    options_free(s.options);
    test_global_options_free();
  }

  // Runs loop passes as the server does (write what the terminal takes, then redraw and set the
  // cursor) until nothing is left to write or redraw.
  void pass() {
    for (int i = 0; i < 2000; i++) {
      event_base_loop(proc_event_base, EVLOOP_NONBLOCK);
      drain();
      server_client_check_redraw(t.c);
      server_client_reset_state(t.c);
      if (evbuffer_get_length(t.tty->out) == 0 && (t.c->flags & CLF_REDRAW_ALL) == 0)
        break;
    }
    for (int i = 0; i < 20; i++)
      drain();
  }
  void drain() {
    struct pollfd pfd = {master, POLLIN, 0};
    if (poll(&pfd, 1, 5) <= 0)
      return;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0)
      stream.nextSlice(std::string_view(buf, (size_t)n));
  }
  void expect_same_as_pane() {
    std::vector<std::string> pane = screen_rows(wp.screen);
    for (unsigned int y = 0; y < wp.sy && y < terminal.rows; y++) {
      std::string want = pane[y];
      while (!want.empty() && want.back() == ' ')
        want.pop_back();
      // A terminal wider than the window shows the window's outline after the pane's columns,
      // and the outside fill character ("~" in line drawing, a centred dot) past it.
      std::string got = corvath::testing::rowText(terminal.screen(), y);
      while (got.size() >= 2 && got.compare(got.size() - 2, 2, "\u00b7") == 0)
        got.resize(got.size() - 2);
      if (got.size() >= 3 && got.compare(got.size() - 3, 3, "│") == 0) {
        got.resize(got.size() - 3);
        while (!got.empty() && got.back() == ' ')
          got.pop_back();
      }
      EXPECT_EQ(got, want) << "row " << y;
    }
  }
  static corvath::Terminal::Options size(uint16_t cols, uint16_t rows) {
    corvath::Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    return o;
  }

  int master = -1, slave = -1;
  struct window w {};
  struct winlink wl {};
  struct session s {};
  struct window_pane wp {};
  TestTty t;
  corvath::Terminal terminal;
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
};

TEST_F(Attached, OpenRedrawOutputAndResize) {
  ASSERT_EQ(terminal.init(size(80, 24)), corvath::Terminal::InitError::none);
  struct screen_write_ctx ctx;
  screen_write_start_pane(&ctx, &wp, nullptr);
  screen_write_feed_bytes(&ctx, "prompt$ before attach\r\n");
  screen_write_stop(&ctx);

  t.c->flags |= CLF_REDRAW_ALL;
  pass();
  expect_same_as_pane();
  EXPECT_EQ(t.c->flags & CLF_REDRAW_ALL, 0u);

  // Output after the redraw is drawn as it happens.
  screen_write_start_pane(&ctx, &wp, nullptr);
  std::string text;
  for (int i = 0; i < 40; i++)
    text += "output line " + std::to_string(i) + "\r\n";
  screen_write_feed_bytes(&ctx, text + "prompt$ ");
  screen_write_stop(&ctx);
  pass();
  expect_same_as_pane();
  // The cursor ends where the pane's cursor is.
  EXPECT_EQ(t.tty->cx, wp.base.cx);
  EXPECT_EQ(t.tty->cy, wp.base.cy);

  // The terminal grows: the size is read again and the whole window redrawn.
  struct winsize ws = {};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
  tty_resize(t.tty);
  EXPECT_EQ(t.tty->sx, 100u);
  EXPECT_EQ(t.tty->sy, 30u);
  corvath::Terminal::ResizeRequest request;
  request.cols = 100;
  request.rows = 30;
  EXPECT_EQ(terminal.resize(request), corvath::Terminal::ResizeError::none);
  t.c->flags |= CLF_REDRAW_ALL;
  pass();
  expect_same_as_pane();
  // Outside the 80x24 window: the outline on its right and bottom, then the outside fill.
  auto dots = [](int n) {
    std::string out;
    for (int i = 0; i < n; i++)
      out += "\u00b7";
    return out;
  };
  std::string row0 = corvath::testing::rowText(terminal.screen(), 0);
  EXPECT_EQ(row0.substr(80), "│" + dots(19));
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 24).substr(0, 3), "─");
  EXPECT_EQ(corvath::testing::rowText(terminal.screen(), 25), dots(100));
}

}  // namespace

namespace {

// With "set-titles" on the terminal's title follows "set-titles-string", sent again only when it
// changes.
TEST_F(Attached, SetTitlesSendsTheTitleWhenItChanges) {
  ASSERT_EQ(terminal.init(size(80, 24)), corvath::Terminal::InitError::none);
  t.c->flags |= CLF_REDRAW_ALL;
  pass();
  EXPECT_EQ(terminal.title, "");

  options_set_number(s.options, "set-titles", 1);
  options_set_string(s.options, "set-titles-string", 0, "%s", "vesk #{client_termname}");
  t.c->flags |= CLF_REDRAW_ALL;
  pass();
  EXPECT_EQ(terminal.title, "vesk xterm-256color");

  // The same title is not sent twice: a title the program changed meanwhile stays.
  ASSERT_EQ(terminal.setTitle("changed"), corvath::PageError::none);
  t.c->flags |= CLF_REDRAW_ALL;
  pass();
  EXPECT_EQ(terminal.title, "changed");
  options_set_string(s.options, "set-titles-string", 0, "%s", "second");
  t.c->flags |= CLF_REDRAW_ALL;
  pass();
  EXPECT_EQ(terminal.title, "second");

  // Off: left alone.
  options_set_number(s.options, "set-titles", 0);
  options_set_string(s.options, "set-titles-string", 0, "%s", "third");
  t.c->flags |= CLF_REDRAW_ALL;
  pass();
  EXPECT_EQ(terminal.title, "second");
}

}  // namespace

namespace {

// The terminal's mouse modes: what the window's panes ask for, at least button presses while
// "mouse" is on, and every motion when focus follows the mouse or scrollbars show as it passes.
TEST_F(Attached, MouseModesFollowTheOptions) {
  ASSERT_EQ(terminal.init(size(80, 24)), corvath::Terminal::InitError::none);
  struct Case {
    int mouse, follows, scrollbars, pane_all;
    int want;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {1, 0, 0, 0, MODE_MOUSE_BUTTON},
      {1, 0, 0, 1, MODE_MOUSE_ALL},
      {1, 1, 0, 0, MODE_MOUSE_ALL},
      {1, 0, 1, 0, MODE_MOUSE_ALL},  // modal scrollbars
      {1, 0, 2, 0, MODE_MOUSE_BUTTON},  // always shown
  };
  for (const Case &c : cases) {
    options_set_number(s.options, "mouse", c.mouse);
    options_set_number(s.options, "focus-follows-mouse", c.follows);
    options_set_number(w.options, "pane-scrollbars", c.scrollbars);
    window_update_scrollbar_options(&w);
    wp.base.mode = (wp.base.mode & ~ALL_MOUSE_MODES) | (c.pane_all ? MODE_MOUSE_ALL : 0);
    t.c->flags |= CLF_REDRAW_ALL;
    pass();
    EXPECT_EQ(t.tty->mode & ALL_MOUSE_MODES, c.want)
        << c.mouse << c.follows << c.scrollbars << c.pane_all;
  }
}

}  // namespace
