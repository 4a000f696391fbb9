// Panes in depth: the active pane and its flags, zoom, directional finding and position words,
// focus and theme reports written to programs, synchronized keys and pastes, search, scrollbar
// decisions and their hide timer, fill cells, border characters and pane status lines.
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "helper/base/xmalloc.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/grid.h"
#include "helper/tty/tty_draw.h"
#include "helper/cmd/cmd.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen_write.h"
#include "helper/testing/session_test_util.h"
#include "helper/session/window.h"
#include "helper/format/style.h"
#include "helper/ipc/screen_redraw.h"
#include "helper/tty/tty_acs.h"

namespace {

class Panes : public ObjectWorld {
 protected:
  void TearDown() override {
    for (struct client *c : clients_) {
      TAILQ_REMOVE(&clients, c, entry);
      test_client_stop_timers(c);
      free(c);
    }
    for (struct window_pane *wp : wired_) {
      if (all_window_panes.count(wp->id) != 0) {
        bufferevent_free(wp->event);
        wp->event = nullptr;
        wp->fd = -1;
      }
    }
    for (int fd : fds_)
      close(fd);
    ObjectWorld::TearDown();
  }

  // A window of sx by sy in a new session, its first pane active.
  struct window *window(unsigned int sx = 80, unsigned int sy = 24) {
    struct session *s = new_session(nullptr);
    return new_window(s, 0, sx, sy)->window;
  }

  struct window_pane *split(struct window_pane *wp, enum layout_type type) {
    struct window_pane *nwp = split_pane(wp, type);
    EXPECT_NE(nwp, nullptr);
    return nwp;
  }

  // Gives the pane a program: what it is sent is read back with sent().
  void wire(struct window_pane *wp) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fds_.push_back(pair[0]);
    fds_.push_back(pair[1]);
    wp->fd = pair[0];
    wp->event = bufferevent_socket_new(proc_event_base, pair[0], 0);
    wired_.push_back(wp);
  }

  // What the pane's program has been sent since the last call. The event library keeps the
  // front of an output buffer until it writes it: read what is new.
  std::string sent(struct window_pane *wp) {
    struct evbuffer *out = bufferevent_get_output(wp->event);
    size_t n = evbuffer_get_length(out);
    std::string all(reinterpret_cast<const char *>(evbuffer_pullup(out, -1)), n);
    size_t &seen = seen_[wp];
    std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }

  // An attached client looking at the window's session.
  struct client *client(struct window *w, int theme = 0) {
    auto *c = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
    c->name = "test";
    c->session = w->winlinks.front()->session;
    c->session->attached++;
    c->flags = CLF_FOCUSED | CLF_ATTACHED;
    c->theme = theme;
    c->tty.fg = c->tty.bg = -1;
    TAILQ_INSERT_TAIL(&clients, c, entry);
    clients_.push_back(c);
    return c;
  }

  std::vector<int> fds_;
  std::vector<struct window_pane *> wired_;
  std::vector<struct client *> clients_;
  std::map<struct window_pane *, size_t> seen_;
};

// Every window ever laid out kept an entry in the redraw generations after it was destroyed, so
// a long-lived server (and the layout fuzz targets, one window per input) grew without bound.
TEST_F(Panes, DestroyedWindowsLeaveNoSceneGeneration) {
  const size_t before = redraw_tracked_windows();
  for (int i = 0; i < 3; i++) {
    struct window *w = window_create(40, 10, 0, 0);
    window_add_ref(w, "test");
    struct window_pane *wp = window_add_pane(w, nullptr, 0, 0);
    layout_init(w, wp);
    w->active = wp;
    split(wp, LAYOUT_LEFTRIGHT);
    EXPECT_EQ(redraw_tracked_windows(), before + 1);
    window_remove_ref(w, "test");
    EXPECT_EQ(redraw_tracked_windows(), before);
  }
}

TEST_F(Panes, FlagsFollowTheActivePaneTheStackAndZoom) {
  struct window *w = window();
  struct window_pane *a = w->active;
  EXPECT_EQ(window_zoom(a), -1);  // one pane: nothing to zoom
  struct window_pane *b = split(a, LAYOUT_LEFTRIGHT);
  struct window_pane *c = split(b, LAYOUT_TOPBOTTOM);

  EXPECT_EQ(window_set_active_pane(w, b, 1), 1);
  EXPECT_EQ(window_set_active_pane(w, b, 1), 0);
  EXPECT_STREQ(window_pane_printable_flags(b), "*");
  EXPECT_STREQ(window_pane_printable_flags(a), "-");
  EXPECT_STREQ(window_pane_printable_flags(c), "");
  unsigned int last;
  EXPECT_EQ(window_pane_last_index(a, &last), 0);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(window_pane_last_index(c, &last), -1);

  // Zooming another pane makes it active and hides the rest.
  ASSERT_EQ(window_zoom(c), 0);
  EXPECT_EQ(window_zoom(c), -1);
  EXPECT_EQ(w->active, c);
  EXPECT_STREQ(window_pane_printable_flags(c), "*Z");
  EXPECT_EQ(window_zoomed_pane(w), c);
  EXPECT_EQ(c->sx, 80u);
  EXPECT_EQ(c->sy, 24u);
  EXPECT_FALSE(window_pane_is_visible(a));

  // Selecting a hidden pane unzooms first; the layout comes back as it was.
  EXPECT_EQ(window_set_active_pane(w, a, 1), 1);
  EXPECT_FALSE(w->flags & WINDOW_ZOOMED);
  EXPECT_TRUE(window_pane_is_visible(b));
  EXPECT_EQ(a->sx, 40u);
  EXPECT_EQ(c->sx + 1 + a->sx, 80u);
  EXPECT_EQ(c->yoff, (int)b->sy + 1);

  // The modal pane refuses every other pane and shows "O".
  w->modal = c;
  EXPECT_EQ(window_set_active_pane(w, b, 1), 0);
  EXPECT_STREQ(window_pane_printable_flags(c), "-O");
  w->modal = nullptr;

  // Zoom around an operation comes back on the same pane.
  window_set_active_pane(w, b, 1);
  ASSERT_EQ(window_zoom(b), 0);
  EXPECT_EQ(window_push_zoom(w, 0, 1), 1);
  EXPECT_FALSE(w->flags & WINDOW_ZOOMED);
  EXPECT_EQ(window_pop_zoom(w), 1);
  EXPECT_EQ(window_zoomed_pane(w), b);
  window_unzoom(w, 1);
}

TEST_F(Panes, OverZoomFloatingPanesStayAboveTheZoomedPane) {
  struct window *w = window();
  struct window_pane *a = w->active;
  struct window_pane *b = split(a, LAYOUT_LEFTRIGHT);
  char *cause = nullptr;
  struct layout_cell *lc =
      layout_get_floating_cell(nullptr, nullptr, 0, w, a, SPAWN_FLOATING, &cause);
  ASSERT_NE(lc, nullptr) << (cause != nullptr ? cause : "");
  struct window_pane *f = window_add_pane(w, a, 0, SPAWN_FLOATING);
  layout_assign_pane(lc, f, 0);
  f->flags |= PANE_OVERZOOM;
  window_set_active_pane(w, f, 1);
  EXPECT_STREQ(window_pane_printable_flags(f), "*FA");

  // The floating pane stays active and visible over the zoomed one.
  ASSERT_EQ(window_zoom(b), 0);
  EXPECT_EQ(w->active, f);
  EXPECT_TRUE(window_active_pane_is_over_zoom(w));
  EXPECT_TRUE(window_pane_is_visible(f));
  EXPECT_FALSE(window_pane_is_visible(a));
  EXPECT_EQ(window_zoomed_pane(w), b);

  // Moved while zoomed, it keeps its new place afterwards.
  int x = f->layout_cell->xoff + 3;
  f->layout_cell->xoff = x;
  ASSERT_EQ(window_unzoom(w, 1), 0);
  EXPECT_EQ(f->layout_cell->xoff, x);
  EXPECT_TRUE(window_pane_is_floating(f));
  EXPECT_EQ(a->sx + 1 + b->sx, 80u);
}

TEST_F(Panes, LosingTheActivePaneChoosesTheNextOne) {
  struct window *w = window();
  struct window_pane *a = w->active;
  struct window_pane *b = split(a, LAYOUT_LEFTRIGHT);
  struct window_pane *c = split(b, LAYOUT_LEFTRIGHT);
  window_set_active_pane(w, c, 1);
  // The stack is empty once c was its only entry's successor: the pane before it is next.
  w->last_panes.clear();
  a->flags &= ~PANE_VISITED;
  b->flags &= ~PANE_VISITED;
  window_lost_pane(w, c);
  EXPECT_EQ(w->active, b);

  // The modal pane gives the activity back to the pane active before it.
  window_set_active_pane(w, a, 1);
  w->before_modal = a;
  window_set_active_pane(w, b, 1);
  w->modal = b;
  window_lost_pane(w, b);
  EXPECT_EQ(w->active, a);
  EXPECT_EQ(w->modal, nullptr);
}

TEST_F(Panes, DirectionsAndPositionWords) {
  // a | b
  // --+--
  // c | d
  struct window *w = window(81, 25);
  struct window_pane *a = w->active;
  struct window_pane *c = split(a, LAYOUT_TOPBOTTOM);
  struct window_pane *b = split(a, LAYOUT_LEFTRIGHT);
  struct window_pane *d = split(c, LAYOUT_LEFTRIGHT);
  window_set_active_pane(w, a, 1);

  struct {
    struct window_pane *from;
    struct window_pane *(*find)(struct window_pane *);
    struct window_pane *want;
  } moves[] = {
      {a, window_pane_find_right, b}, {b, window_pane_find_right, a},  // wraps
      {a, window_pane_find_down, c},  {c, window_pane_find_down, a},   // wraps
      {d, window_pane_find_up, b},    {b, window_pane_find_up, d},     // wraps
      {d, window_pane_find_left, c},  {c, window_pane_find_left, d},   // wraps
  };
  for (const auto &m : moves)
    EXPECT_EQ(m.find(m.from), m.want) << m.from->id << " to " << m.want->id;

  // Two candidates: the one active most recently wins.
  struct window_pane *e = split(b, LAYOUT_LEFTRIGHT);
  window_set_active_pane(w, b, 1);
  window_set_active_pane(w, e, 1);
  window_set_active_pane(w, d, 1);
  EXPECT_EQ(window_pane_find_up(d), e);
  window_set_active_pane(w, b, 1);
  window_set_active_pane(w, d, 1);
  EXPECT_EQ(window_pane_find_up(d), b);

  struct {
    const char *word;
    struct window_pane *want;
  } words[] = {
      {"top-left", a},    {"TOP-LEFT", a},    {"bottom-left", c}, {"bottom-right", d},
      {"top-right", e},   {"left", a},        {"bottom", c},      {"middle", nullptr},
  };
  for (const auto &t : words)
    EXPECT_EQ(window_find_string(w, t.word), t.want) << t.word;
}

TEST_F(Panes, ScrollbarColumnsComeFromThePaneAndCountInFinding) {
  struct window *w = window(81, 24);
  struct window_pane *a = w->active;
  struct window_pane *b = split(a, LAYOUT_LEFTRIGHT);
  options_set_number(w->options, "pane-scrollbars", PANE_SCROLLBARS_ALWAYS);
  options_set_string(w->options, "pane-scrollbars-style", 0, "%s", "width=1,pad=1");
  for (struct window_pane *wp : {a, b})
    style_set_scrollbar_style_from_option(&wp->scrollbar_style, wp->options);
  window_update_scrollbar_options(w);
  layout_fix_panes(w, nullptr);
  EXPECT_EQ(a->sx, 38u);
  EXPECT_EQ(b->xoff, 41);
  EXPECT_EQ(b->sx, 38u);
  EXPECT_TRUE(a->flags & PANE_REDRAWSCROLLBAR);
  EXPECT_EQ(window_pane_find_right(a), b);
  EXPECT_EQ(window_pane_find_left(b), a);

  // On the left the pane moves right past its scrollbar.
  options_set_number(w->options, "pane-scrollbars-position", PANE_SCROLLBARS_LEFT);
  window_update_scrollbar_options(w);
  layout_fix_panes(w, nullptr);
  EXPECT_EQ(a->xoff, 2);
  EXPECT_EQ(b->xoff, 43);
  EXPECT_EQ(window_pane_find_right(a), b);
  EXPECT_EQ(window_pane_find_left(b), a);
  EXPECT_EQ(window_pane_find_left(a), b);  // wraps
}

TEST_F(Panes, FocusBytesFollowTheActivePane) {
  struct window *w = window();
  struct window_pane *a = w->active;
  struct window_pane *b = split(a, LAYOUT_LEFTRIGHT);
  wire(a);
  wire(b);
  a->base.mode |= MODE_FOCUSON;
  b->base.mode |= MODE_FOCUSON;
  options_set_number(global_options, "focus-events", 1);
  client(w);

  window_update_focus(w);
  EXPECT_EQ(sent(a), "\033[I");
  window_update_focus(w);
  EXPECT_EQ(sent(a), "");  // unchanged
  window_set_active_pane(w, b, 1);
  EXPECT_EQ(sent(a), "\033[O");
  EXPECT_EQ(sent(b), "\033[I");

  // A program that did not ask is not told, though the pane's focus still changes.
  a->base.mode &= ~MODE_FOCUSON;
  window_set_active_pane(w, a, 1);
  EXPECT_EQ(sent(a), "");
  EXPECT_TRUE(a->flags & PANE_FOCUSED);
  EXPECT_EQ(sent(b), "\033[O");
}

TEST_F(Panes, ThemeReportsOncePerChange) {
  struct window *w = window();
  struct window_pane *wp = w->active;
  wire(wp);
  wp->base.mode |= MODE_THEME_UPDATES;
  struct client *dark = client(w, 2);

  wp->flags |= PANE_THEMECHANGED;
  window_pane_send_theme_update(wp);
  EXPECT_EQ(sent(wp), "\033[?997;1n");
  wp->flags |= PANE_THEMECHANGED;
  window_pane_send_theme_update(wp);
  EXPECT_EQ(sent(wp), "");

  dark->theme = 1;
  window_pane_send_theme_update(wp);
  EXPECT_EQ(sent(wp), "\033[?997;2n");

  // One dark and one light client: the pane's background decides.
  client(w, 2);
  options_set_string(wp->options, "window-style", 0, "bg=black");
  wp->flags |= PANE_STYLECHANGED | PANE_THEMECHANGED;
  EXPECT_EQ(window_pane_get_theme(wp), 2);
  window_pane_send_theme_update(wp);
  EXPECT_EQ(sent(wp), "\033[?997;1n");
}

// A pane in a mode that no client draws kept its style-changed flag, and every pass of the
// server's loop had the mode redraw the whole of its screen: seconds a pass at the largest size.
TEST_F(Panes, AModeHearsOfEachStyleChangeOnce) {
  static int heard;
  heard = 0;
  static const struct window_mode mode = {
      .name = "test-mode",
      .default_format = nullptr,
      .flags = 0,
      .init = nullptr,
      .free = [](struct window_mode_entry *) {},
      .resize = nullptr,
      .update = nullptr,
      .style_changed = [](struct window_mode_entry *) { heard++; },
      .key = nullptr,
      .key_table = nullptr,
      .command = nullptr,
      .formats = nullptr,
      .get_screen = nullptr,
  };
  struct window_pane *wp = window()->active;
  struct window_mode_entry wme = {};
  wme.wp = wp;
  wme.mode = &mode;
  wp->modes.push_back(&wme);
  wp->flags |= PANE_STYLECHANGED;
  for (int pass = 0; pass < 3; pass++)
    server_client_loop();
  EXPECT_EQ(heard, 1);
  options_set_string(wp->options, "window-style", 0, "bg=red");
  wp->flags |= PANE_STYLECHANGED;
  for (int pass = 0; pass < 3; pass++)
    server_client_loop();
  EXPECT_EQ(heard, 2);
  // The next draw still takes up the changed style.
  struct grid_cell gc;
  int dim = 0;
  tty_default_colours(&gc, wp, &dim);
  EXPECT_EQ(gc.bg, 1);
  wp->modes.clear();
}

TEST_F(Panes, SynchronizedKeysAndPastes) {
  struct window *w = window();
  struct window_pane *a = w->active;
  struct window_pane *b = split(a, LAYOUT_LEFTRIGHT);
  struct window_pane *c = split(b, LAYOUT_LEFTRIGHT);
  for (struct window_pane *wp : {a, b, c})
    wire(wp);
  options_set_number(a->options, "synchronize-panes", 1);
  options_set_number(b->options, "synchronize-panes", 1);

  EXPECT_EQ(window_pane_key(a, nullptr, nullptr, nullptr, 'x', nullptr), 0);
  EXPECT_EQ(sent(a), "x");
  EXPECT_EQ(sent(b), "x");
  EXPECT_EQ(sent(c), "");

  // A mouse key needs its event.
  key_code mouse = (3ULL << 32) | 0x100;
  EXPECT_EQ(window_pane_key(a, nullptr, nullptr, nullptr, mouse, nullptr), -1);
  EXPECT_EQ(window_pane_key(a, nullptr, nullptr, nullptr, KEYC_MOUSE, nullptr), -1);
  EXPECT_EQ(sent(a), "");

  // Pastes: the bracket markers only when the program enabled bracketed paste.
  window_pane_paste(a, KEYC_PASTE_START, "\033[200~", 6);
  window_pane_paste(a, KEYC_NONE, "text", 4);
  EXPECT_EQ(sent(a), "text");
  EXPECT_EQ(sent(b), "text");
  EXPECT_EQ(sent(c), "");
  a->base.mode |= MODE_BRACKETPASTE;
  window_pane_paste(a, KEYC_PASTE_END, "\033[201~", 6);
  EXPECT_EQ(sent(a), "\033[201~");
  EXPECT_EQ(sent(b), "\033[201~");

  // A pane hidden by the zoom receives nothing.
  ASSERT_EQ(window_zoom(a), 0);
  window_pane_key(a, nullptr, nullptr, nullptr, 'y', nullptr);
  EXPECT_EQ(sent(a), "y");
  EXPECT_EQ(sent(b), "");
  window_unzoom(w, 1);
}

TEST_F(Panes, SearchFindsTheFirstVisibleLine) {
  struct window *w = window(20, 4);
  struct window_pane *wp = w->active;
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &wp->base);
  screen_write_puts(&ctx, &grid_default_cell, "%s", "first");
  screen_write_cursormove(&ctx, 0, 2, 0);
  screen_write_puts(&ctx, &grid_default_cell, "%s", "some FOO here");
  screen_write_cursormove(&ctx, 0, 3, 0);
  screen_write_puts(&ctx, &grid_default_cell, "%s", "a foo");
  screen_write_stop(&ctx);

  EXPECT_EQ(window_pane_search(wp, "foo", 0, 0), 4u);
  EXPECT_EQ(window_pane_search(wp, "foo", 0, 1), 3u);
  EXPECT_EQ(window_pane_search(wp, "^fir", 1, 0), 1u);
  EXPECT_EQ(window_pane_search(wp, "here$", 1, 0), 3u);  // trailing blanks are not text
  EXPECT_EQ(window_pane_search(wp, "(", 1, 0), 0u);
  EXPECT_EQ(window_pane_search(wp, "absent", 0, 0), 0u);
}

TEST_F(Panes, ScrollbarDecisions) {
  struct window *w = window();
  struct window_pane *wp = w->active;
  // Without copy or view mode, "modal" never has a scrollbar.
  struct {
    int option, shown;
    int has, visible, overlay, reserve;
  } cases[] = {
      {PANE_SCROLLBARS_OFF, 0, 0, 0, 0, 0},      {PANE_SCROLLBARS_OFF, 1, 0, 0, 0, 0},
      {PANE_SCROLLBARS_MODAL, 1, 0, 0, 0, 0},    {PANE_SCROLLBARS_ALWAYS, 0, 1, 1, 0, 1},
      {PANE_SCROLLBARS_AUTOHIDE, 0, 1, 0, 1, 0}, {PANE_SCROLLBARS_AUTOHIDE, 1, 1, 1, 1, 0},
  };
  for (const auto &t : cases) {
    options_set_number(w->options, "pane-scrollbars", t.option);
    window_update_scrollbar_options(w);
    wp->sb_shown = t.shown;
    EXPECT_EQ(window_pane_show_scrollbar(wp), t.has) << t.option << "/" << t.shown;
    EXPECT_EQ(window_pane_scrollbar_visible(wp), t.visible) << t.option << "/" << t.shown;
    EXPECT_EQ(window_pane_scrollbar_overlay(wp), t.overlay) << t.option << "/" << t.shown;
    EXPECT_EQ(window_pane_scrollbar_reserve(wp) != 0, t.reserve != 0)
        << t.option << "/" << t.shown;
  }
  // The default style reserves one column with no padding.
  options_set_number(w->options, "pane-scrollbars", PANE_SCROLLBARS_ALWAYS);
  window_update_scrollbar_options(w);
  EXPECT_EQ(window_pane_scrollbar_reserve(wp), 1);

  // The alternate screen has none, whatever the option.
  struct grid_cell gc = grid_default_cell;
  screen_alternate_on(&wp->base, &gc, 0);
  EXPECT_EQ(window_pane_show_scrollbar(wp), 0);
  EXPECT_EQ(window_pane_scrollbar_reserve(wp), 0);
  screen_alternate_off(&wp->base, &gc, 0);

  // After scrolling: the scrollbar's own redraw, or the pane's when it lies over the content.
  wp->flags &= ~(PANE_REDRAW | PANE_REDRAWSCROLLBAR);
  window_pane_scrollbar_redraw(wp);
  EXPECT_EQ(wp->flags & (PANE_REDRAW | PANE_REDRAWSCROLLBAR), PANE_REDRAWSCROLLBAR);
  options_set_number(w->options, "pane-scrollbars", PANE_SCROLLBARS_AUTOHIDE);
  window_update_scrollbar_options(w);
  wp->sb_shown = 0;
  wp->flags &= ~(PANE_REDRAW | PANE_REDRAWSCROLLBAR);
  window_pane_scrollbar_redraw(wp);
  EXPECT_EQ(wp->flags & (PANE_REDRAW | PANE_REDRAWSCROLLBAR), 0);
  wp->sb_shown = 1;
  window_pane_scrollbar_redraw(wp);
  EXPECT_EQ(wp->flags & (PANE_REDRAW | PANE_REDRAWSCROLLBAR), PANE_REDRAW);
  wp->sb_shown = 0;
}

TEST_F(Panes, AutoHideScrollbarHidesWhenItsTimerEnds) {
  struct window *w = window();
  struct window_pane *wp = w->active;
  options_set_number(w->options, "pane-scrollbars", PANE_SCROLLBARS_AUTOHIDE);
  options_set_number(w->options, "pane-scrollbars-timeout", 0);
  window_update_scrollbar_options(w);

  window_pane_scrollbar_show(wp, 0);
  EXPECT_TRUE(wp->sb_shown);
  EXPECT_FALSE(wp->sb_timer_set && evtimer_pending(&wp->sb_timer, nullptr));
  wp->flags &= ~PANE_REDRAW;
  window_pane_scrollbar_show(wp, 1);  // already shown: only the timer starts
  EXPECT_FALSE(wp->flags & PANE_REDRAW);
  ASSERT_TRUE(wp->sb_timer_set && evtimer_pending(&wp->sb_timer, nullptr));

  event_base_loop(proc_event_base, EVLOOP_ONCE);
  EXPECT_FALSE(wp->sb_shown);
  EXPECT_TRUE(wp->flags & PANE_REDRAW);

  // "off" never shows one.
  options_set_number(w->options, "pane-scrollbars", PANE_SCROLLBARS_OFF);
  window_update_scrollbar_options(w);
  window_pane_scrollbar_show(wp, 1);
  EXPECT_FALSE(wp->sb_shown);
}

TEST_F(Panes, BorderCharacters) {
  struct window *w = window();
  struct window_pane *wp = w->active;
  options_set_number(w->options, "pane-base-index", 12);
  struct {
    int lines, type;
    const char *want;
    bool charset;
  } cases[] = {
      {0, CELL_TOPBOTTOM, "x", true}, {0, CELL_JOIN, "n", true},
      {9, CELL_TOPLEFT, "l", true},   {1, CELL_TOPLEFT, "╔", false},
      {2, CELL_LEFTRIGHT, "━", false}, {3, CELL_JOIN, "+", false},
      {3, CELL_LEFTRIGHT, "-", false}, {3, CELL_OUTSIDE, ".", false},
      {4, CELL_LEFTRIGHT, "2", false}, {4, CELL_OUTSIDE, "~", true},
      {5, CELL_JOIN, " ", false},      {6, CELL_TOPBOTTOM, " ", false},
  };
  for (const auto &t : cases) {
    struct grid_cell gc = grid_default_cell;
    gc.attr |= GRID_ATTR_CHARSET;
    window_get_border_cell(wp, t.lines, t.type, &gc);
    EXPECT_EQ(std::string((const char *)gc.data.data, gc.data.size), t.want)
        << t.lines << "/" << t.type;
    EXPECT_EQ((gc.attr & GRID_ATTR_CHARSET) != 0, t.charset) << t.lines << "/" << t.type;
  }
  struct grid_cell gc = grid_default_cell;
  window_get_border_cell(nullptr, 4, CELL_LEFTRIGHT, &gc);
  EXPECT_EQ(gc.data.data[0], '*');
}

TEST_F(Panes, FillCells) {
  struct window *w = window();
  // The defaults: a space on dark grey inside, a line-drawing "~" in light grey outside.
  EXPECT_EQ(w->fill_inside.data.data[0], ' ');
  EXPECT_NE(w->fill_inside.bg, 8);
  EXPECT_FALSE(w->fill_inside.attr & GRID_ATTR_CHARSET);
  EXPECT_EQ(w->fill_outside.data.data[0], '~');
  EXPECT_TRUE(w->fill_outside.attr & GRID_ATTR_CHARSET);
  EXPECT_NE(w->fill_outside.fg, 8);

  struct grid_cell gc = grid_default_cell;
  gc.fg = 3;
  gc.bg = 4;
  window_get_fill_cell(w, 0, &gc);
  EXPECT_EQ(gc.data.data[0], '~');
  EXPECT_EQ(gc.bg, 4);  // the fill's default background leaves the base's
  EXPECT_EQ(gc.fg, w->fill_outside.fg);

  // A double-width character cannot fill a cell: the plain "~" is used.
  options_set_string(w->options, "fill-character", 0, "%s", "\xe4\xb8\x80");
  window_set_fill_cells(w);
  EXPECT_EQ(w->fill_inside.data.data[0], '~');
  EXPECT_TRUE(w->fill_inside.attr & GRID_ATTR_CHARSET);
  EXPECT_EQ(w->fill_inside.bg, 8);
  options_set_string(w->options, "fill-character", 0, "%s", "#[fg=red]x");
  window_set_fill_cells(w);
  EXPECT_EQ(w->fill_outside.data.data[0], 'x');
  EXPECT_EQ(w->fill_outside.fg, 1);
}

TEST_F(Panes, PaneStatusLines) {
  struct window *w = window(40, 10);
  struct window_pane *wp = w->active;
  EXPECT_EQ(window_pane_get_pane_status(wp), 0);
  EXPECT_EQ(window_make_pane_status(wp, nullptr, 20, nullptr), 0);

  options_set_number(w->options, "pane-border-status", 1);
  options_set_string(wp->options, "pane-border-format", 0, "%s", "[#{pane_index}]");
  EXPECT_EQ(window_pane_get_pane_status(wp), 1);
  EXPECT_EQ(window_make_pane_status(wp, nullptr, 10, nullptr), 1);
  char *line = grid_view_string_cells(wp->status_screen.grid, 0, 0, 10);
  EXPECT_STREQ(line, "[0]qqqqqqq");  // the rest is the horizontal border in line drawing
  free(line);
  EXPECT_EQ(window_make_pane_status(wp, nullptr, 10, nullptr), 0);  // nothing changed
  options_set_string(wp->options, "pane-border-format", 0, "%s", "#[range=user|x]ab#[norange]");
  EXPECT_EQ(window_make_pane_status(wp, nullptr, 10, nullptr), 1);
  wp->yoff = 1;
  const struct style_range *sr = window_pane_status_get_range(wp, 3, 0);
  ASSERT_NE(sr, nullptr);
  EXPECT_STREQ(sr->string, "x");
  EXPECT_EQ(window_pane_status_get_range(wp, 4, 0), nullptr);
  EXPECT_EQ(window_pane_status_get_range(wp, 3, 1), nullptr);

  // "top-floating" is for floating panes only.
  options_set_number(w->options, "pane-border-status", 3);
  EXPECT_EQ(window_pane_get_pane_status(wp), 0);
}

TEST_F(Panes, OptionStylesOverCells) {
  struct options *oo = options_create(global_w_options);
  options_set_string(oo, "pane-border-style", 0, "%s", "fg=red,bold");
  struct grid_cell gc = grid_default_cell;
  gc.fg = 3;
  gc.bg = 4;
  style_add(&gc, oo, "pane-border-style", nullptr);
  EXPECT_EQ(gc.fg, 1);
  EXPECT_EQ(gc.bg, 4);
  EXPECT_TRUE(gc.attr & GRID_ATTR_BRIGHT);
  style_apply(&gc, oo, "pane-border-style", nullptr);
  EXPECT_EQ(gc.bg, 8);
  EXPECT_EQ(gc.fg, 1);
  options_set_string(oo, "pane-border-style", 0, "%s", "fg=nonsense");
  style_apply(&gc, oo, "pane-border-style", nullptr);
  EXPECT_EQ(gc.fg, 8);

  struct style sb;
  options_set_string(oo, "pane-scrollbars-style", 0, "%s", "width=3,pad=2,fg=red");
  style_set_scrollbar_style_from_option(&sb, oo);
  EXPECT_EQ(sb.width, 3);
  EXPECT_EQ(sb.pad, 2);
  EXPECT_EQ(sb.gc.fg, 1);
  options_set_string(oo, "pane-scrollbars-style", 0, "%s", "pad=-1");
  style_set_scrollbar_style_from_option(&sb, oo);
  EXPECT_EQ(sb.width, 1);
  EXPECT_EQ(sb.pad, 0);
  options_set_string(oo, "pane-scrollbars-style", 0, "%s", "width=0");
  style_set_scrollbar_style_from_option(&sb, oo);
  EXPECT_EQ(sb.width, 1);
  options_free(oo);
}

}  // namespace
