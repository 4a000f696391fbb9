#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "helper/base/colour.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/tty/tty_services.h"
#include "helper/format/options.h"
#include "helper/format/options_test_util.h"
#include "helper/ipc/proc.h"
#include "helper/screen/screen.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty_keys.h"
#include "helper/tty/tty_test_util.h"

namespace {

// Keys typed on an attached client's terminal reach the program of the pane they fall on.
class ClientKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
    if (proc_event_base == nullptr)
      proc_event_base = event_base_new();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    w.id = 77;
    w.sx = 40;
    w.sy = 10;
    wl.window = &w;
    wl.session = &s;
    s.curw = &wl;
    for (int i = 0; i < 2; i++) {
      struct window_pane *wp = &panes[i];
      wp->id = (unsigned int)(50 + i);
      wp->window = &w;
      wp->xoff = i == 0 ? 0 : 21;
      wp->sx = i == 0 ? 20 : 19;
      wp->sy = 10;
      wp->fd = fds[0];  // a pane with a program; its bytes go through its event
      wp->options = options_create(global_w_options);
      wp->palette.fg = wp->palette.bg = 8;
      screen_init(&wp->base, wp->sx, wp->sy, 0);
      wp->screen = &wp->base;
      w.panes.push_back(wp);
    }
    w.active = &panes[0];
    panes[1].event = bufferevent_socket_new(proc_event_base, fds[0], 0);
    bufferevent_enable(panes[1].event, EV_WRITE);
    panes[0].event = bufferevent_socket_new(proc_event_base, fds[0], 0);

    ASSERT_EQ(t.open("xterm-256color", TestTty::read_caps("xterm-256color"), 40, 10), "");
    t.c->session = &s;
    t.c->queue = cmdq_new();
    t.tty->tio.c_cc[VERASE] = 0x7f;
    t.tty->flags |= TTYF_ALL_REQUESTS;
    t.tty->osx = 40;
    t.tty->osy = 10;
    TAILQ_INIT(&t.c->input_requests);
    tty_keys_build(t.tty);
  }
  void TearDown() override {
    if (event_initialized(&t.tty->key_timer))
      evtimer_del(&t.tty->key_timer);
    cmdq_free(t.c->queue);
    for (auto &wp : panes) {
      bufferevent_free(wp.event);
      screen_free(&wp.base);
      options_free(wp.options);
    }
    close(fds[0]);
    close(fds[1]);
    test_global_options_free();
  }

  // Types bytes on the client's terminal and returns what the pane's program reads.
  std::string type(const std::string &bytes) {
    evbuffer_add(t.tty->in, bytes.data(), bytes.size());
    while (tty_keys_next(t.tty))
      ;
    cmdq_next(t.c);
    // The event library keeps the front of an output buffer until it writes it: read what is new.
    std::string got;
    for (int i = 0; i < 2; i++) {
      struct evbuffer *out = bufferevent_get_output(panes[i].event);
      size_t n = evbuffer_get_length(out);
      got.append(reinterpret_cast<const char *>(evbuffer_pullup(out, -1)) + seen[i], n - seen[i]);
      seen[i] = n;
    }
    return got;
  }

  int fds[2];
  size_t seen[2] = {0, 0};
  struct window w {};
  struct winlink wl {};
  struct session s {};
  struct window_pane panes[2] {};
  TestTty t;
};

TEST_F(ClientKeys, KeysGoToTheActivePane) {
  EXPECT_EQ(type("ls\r"), "ls\r");
  EXPECT_EQ(type("\033[A"), "\033[A");
  EXPECT_EQ(type("\x03"), "\x03");
  panes[0].screen->mode |= MODE_KCURSOR;
  EXPECT_EQ(type("\033[A"), "\033OA");
}

TEST_F(ClientKeys, ClicksGoToThePaneUnderThem) {
  panes[1].screen->mode |= MODE_MOUSE_STANDARD | MODE_MOUSE_SGR;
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

}  // namespace

namespace {

class ClientTheme : public ::testing::Test {
 protected:
  void SetUp() override { test_global_options_create(); }
  void TearDown() override { test_global_options_free(); }
};

TEST_F(ClientTheme, ColoursFollowTheReportedOrForcedTheme) {
  TestTty t;
  ASSERT_EQ(t.open("xterm-256color", {"clear=x", "cup=y"}), "");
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
