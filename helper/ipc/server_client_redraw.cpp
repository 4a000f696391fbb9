// The drawing half of the server's loop for each attached terminal client: redraws what the
// client's flags and its window's panes ask for, deferring while the terminal still has output
// queued, then sets the terminal's cursor and modes from the pane being shown.
#include <event2/buffer.h>
#include <event2/event.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/client.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input.h"
#include "helper/screen/screen.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/ipc/screen_redraw.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_draw.h"
#include "helper/tty/tty_services.h"
#include "helper/tty/tty_term.h"

// One timer serves every client. Being static it starts zeroed, which event_initialized reads as
// not yet assigned, so server_client_arm_redraw_timer can set it up on first use.
static struct event server_client_redraw_timer;

// Does nothing but log: its expiry serves to wake the event loop, so that a deferred redraw gets
// another try.
static void server_client_redraw_timer_callback(evutil_socket_t, short, void *) {
  log_debug("redraw timer fired");
}

static void server_client_arm_redraw_timer(void) {
  struct timeval tv = {0, 1000};
  if (!event_initialized(&server_client_redraw_timer))
    evtimer_assign(&server_client_redraw_timer, proc_event_base,
                   server_client_redraw_timer_callback, nullptr);
  // A wait already running is left alone. Adding it again would push its end back each time
  // another client defers, while this way the first deferral sets the 1000 microseconds for all of
  // them.
  if (!evtimer_pending(&server_client_redraw_timer, nullptr)) {
    log_debug("redraw timer started");
    evtimer_add(&server_client_redraw_timer, &tv);
  }
}

// The terminal's title from the session's "set-titles-string", sent only when it changed.
static void server_client_set_title(struct client *c) {
  struct session *s = c->session;
  if (!options_get_number(s->options, "set-titles"))
    return;
  const char *template_ = options_get_string(s->options, "set-titles-string");
  struct format_tree *ft = format_create(c, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, c, nullptr, nullptr, nullptr);
  char *title = format_expand_time(ft, template_);
  // c->title is the client's own copy of what was last sent. It is null before the first title, so
  // that one goes out whatever it says.
  if (c->title == nullptr || strcmp(title, c->title) != 0) {
    free(c->title);
    c->title = xstrdup(title);
    tty_set_title(&c->tty, c->title);
  }
  free(title);
  format_free(ft);
}

void server_client_check_redraw(struct client *c) {
  struct tty *tty = &c->tty;
  // The client must have a session with a current window: neither pointer is tested here.
  struct window *w = c->session->curw->window;
  bool needed = false;

  // Whatever changed the sizes (of the client, the window, or which window is shown) the view
  // drawn fits them.
  tty_check_client_offset(c);

  // CLF_REDRAW_ALL is a mask over the single redraw flags, so any one of them, such as
  // CLF_REDRAW_STATUS set alone, is enough to get in here.
  if (c->flags & CLF_REDRAW_ALL) {
    log_debug("%s: redraw%s%s%s%s%s", c->name, (c->flags & CLF_REDRAW_WINDOW) ? " window" : "",
              (c->flags & CLF_REDRAW_STATUS) ? " status" : "",
              (c->flags & CLF_REDRAW_BORDERS) ? " borders" : "",
              (c->flags & CLF_REDRAW_OVERLAY) ? " overlay" : "",
              (c->flags & CLF_REDRAW_MENU) ? " menu" : "");
    needed = true;
  }
  if (c->flags & CLF_REDRAW_SCROLLBARS)
    needed = true;
  // The pane flags are only read in this function. Other clients may show the same window and need
  // them too, and server_client_check_panes clears them.
  for (struct window_pane *wp : w->panes) {
    if (wp->flags & (PANE_REDRAW | PANE_REDRAWSCROLLBAR))
      needed = true;
  }
  if (!needed) {
    c->flags &= ~(CLF_REDRAW_ALL | CLF_REDRAW_SCROLLBARS | CLF_STATUS_FORCE);
    return;
  }

  size_t left = evbuffer_get_length(tty->out);
  if (left != 0 || (tty->flags & TTYF_BLOCKED)) {
    if (left != 0)
      log_debug("%s: redraw deferred (%zu left)", c->name, left);
    else
      log_debug("%s: redraw deferred (blocked)", c->name);
    server_client_arm_redraw_timer();
    // The pane flags may be cleared by server_client_check_panes before the next try, so what they
    // ask for is kept in the client's own flags. The search ends at the first PANE_REDRAW, because
    // the redraw of the whole window it leads to stands in for what later panes ask.
    for (struct window_pane *wp : w->panes) {
      if (wp->flags & PANE_REDRAWSCROLLBAR)
        c->flags |= CLF_REDRAW_SCROLLBARS;
      if (wp->flags & PANE_REDRAW) {
        c->flags |= CLF_REDRAW_WINDOW;
        break;
      }
    }
    return;
  }
  log_debug("%s: redraw needed", c->name);

  // Drawing has to reach the terminal with the cursor hidden, so the three flags are forced for
  // its duration and put back from this copy afterwards.
  int saved = tty->flags & (TTYF_HIDE_CURSOR | TTYF_FROZEN | TTYF_BLOCKED);
  tty->flags = (tty->flags & ~(TTYF_FROZEN | TTYF_BLOCKED)) | TTYF_HIDE_CURSOR;

  // With CLF_REDRAW_WINDOW set, redraw_screen below draws the panes, and drawing them here as well
  // would send them twice.
  if (!(c->flags & CLF_REDRAW_WINDOW)) {
    for (struct window_pane *wp : w->panes) {
      if (wp->flags & PANE_REDRAW) {
        log_debug("%s: redraw pane %%%u", c->name, wp->id);
        // A pane drawn whole skips the scrollbar branch, even when CLF_REDRAW_SCROLLBARS asks for
        // the scrollbar of each pane.
        redraw_pane(c, wp);
      } else if ((wp->flags & PANE_REDRAWSCROLLBAR) || (c->flags & CLF_REDRAW_SCROLLBARS)) {
        log_debug("%s: redraw scrollbar %%%u", c->name, wp->id);
        redraw_pane_scrollbar(c, wp);
      }
    }
  }

  if (c->flags & CLF_REDRAW_ALL) {
    server_client_set_title(c);
    struct window_pane *active = w->active;
    if (active != nullptr) {
      // A pane without a path counts as having an empty one. On the first pass c->path is null, so
      // even the empty path is sent and stored; on the next pass the two compare equal and nothing
      // is sent.
      const char *path = active->base.path != nullptr ? active->base.path : "";
      if (c->path == nullptr || strcmp(path, c->path) != 0) {
        free(c->path);
        c->path = xstrdup(path);
        tty_set_path(tty, c->path);
      }
      struct screen *bs = &active->base;
      if (bs->progress_state != c->progress_bar_state ||
          bs->progress_value != c->progress_bar_value) {
        tty_set_progress_bar(tty, bs->progress_state, bs->progress_value);
        c->progress_bar_state = bs->progress_state;
        c->progress_bar_value = bs->progress_value;
      }
    }
    redraw_screen(c);
  }

  // All three bits are cleared before the saved ones are set, so a bit that was off before the
  // drawing is off again after it.
  tty->flags = (tty->flags & ~(TTYF_HIDE_CURSOR | TTYF_FROZEN | TTYF_BLOCKED)) | saved;
  tty_update_mode(tty, tty->mode, nullptr);
  // Cleared only once the drawing is done: the tests above and the drawing calls, which are handed
  // the client, find the flags still set.
  c->flags &= ~(CLF_REDRAW_ALL | CLF_REDRAW_SCROLLBARS | CLF_STATUS_FORCE);
  // The output buffer was empty when the drawing began, or the redraw would have been deferred, so
  // its length now is what this redraw queued.
  c->redraw = evbuffer_get_length(tty->out);
  log_debug("%s: redraw added %zu bytes", c->name, c->redraw);
}

// Picks the screen that rules the cursor and modes: an overlay first, else the client's pane, with
// a status prompt taking the cursor from the pane but not from an overlay. The session and its
// current window are read before the flags are tested, so they must be set for control clients
// too.
void server_client_reset_state(struct client *c) {
  struct tty *tty = &c->tty;
  struct window *w = c->session->curw->window;
  struct window_pane *wp = server_client_get_pane(c);
  struct screen *s = nullptr;
  unsigned int cx = 0, cy = 0;
  int mode = 0;

  if (c->flags & (CLF_CONTROL | CLF_SUSPENDED))
    return;
  // Taken off so that the cursor and mode changes below are written, then put back at the end if
  // it was set.
  int blocked = tty->flags & TTYF_BLOCKED;
  tty->flags &= ~TTYF_BLOCKED;

  int overlay = c->overlay_draw != nullptr;
  // An overlay without an overlay_mode function leaves s null, and the cursor is then hidden
  // further down.
  if (overlay) {
    if (c->overlay_mode != nullptr)
      s = c->overlay_mode(c, c->overlay_data, &cx, &cy);
  } else if (wp != nullptr) {
    s = wp->screen;
  }
  if (s != nullptr)
    mode = s->mode;
  if (log_get_level() != 0)
    log_debug("%s: client %s mode %s", __func__, c->name, screen_mode_to_string(mode));

  tty_region_off(tty);
  tty_margin_off(tty);

  if (overlay) {
    if (s == nullptr)
      mode &= ~MODE_CURSOR;
  } else if (wp == nullptr) {
    mode &= ~MODE_CURSOR;
  } else if (s->mode & MODE_SYNC) {
    // A pane in a synchronized update leaves the terminal's cursor where it is.
    int keep = MODE_CURSOR | MODE_CURSOR_BLINKING | MODE_CURSOR_VERY_VISIBLE;
    // Only the three cursor bits come from the terminal's present mode. If the terminal shows a
    // cursor and the pane has just hidden it, the cursor stays shown until the synchronized update
    // ends.
    mode = (mode & ~keep) | (tty->mode & keep);
    cx = tty->cx;
    cy = tty->cy;
  } else {
    unsigned int ox, oy, sx, sy;
    tty_window_offset(tty, &ox, &oy, &sx, &sy);
    // A cursor waiting to wrap stands past the last column; the terminal shows it on that column,
    // as the next character has yet to decide where it goes.
    unsigned int px = s->cx;
    // In a screen 80 columns wide a cursor at 80 is shown at 79. The test for a width of zero
    // keeps the unsigned subtraction from wrapping round.
    if (px >= screen_size_x(s) && screen_size_x(s) != 0)
      px = screen_size_x(s) - 1;
    int wx = wp->xoff + (int)px, wy = wp->yoff + (int)s->cy;
    // Shown only inside the view and where no floating pane above covers it.
    struct visible_ranges *r = window_visible_ranges(wp, wx, wy, 1, nullptr);
    // With a view starting at column 10 and 80 wide, a cursor at window column 25 lands on
    // terminal column 15. Its row is then moved down by the height of a status line at the top:
    // row 5 becomes 6 below a single line.
    if (wx >= (int)ox && wx < (int)(ox + sx) && wy >= (int)oy && wy < (int)(oy + sy) &&
        (unsigned int)wx - ox < tty->sx && window_position_is_visible(r, (unsigned int)wx)) {
      cx = (unsigned int)wx - ox;
      cy = (unsigned int)wy - oy;
      if (status_at_line(c) == 0)
        cy += status_line_size(c);
    } else {
      mode &= ~MODE_CURSOR;
    }
  }
  // A status prompt has the cursor.
  if (c->prompt != nullptr && !overlay) {
    status_prompt_cursor(c, &cx, &cy);
    // From here on the prompt's screen stands in for the pane's, so a synchronized update in the
    // pane no longer holds back the cursor move below.
    s = c->status.active;
    mode = (mode & ~(MODE_CURSOR_BLINKING | MODE_CURSOR_VERY_VISIBLE)) | MODE_CURSOR;
  }
  if (!(s != nullptr && s->mode & MODE_SYNC && !overlay))
    tty_cursor(tty, cx, cy);
  else
    log_debug("%s: cursor to %u,%u", c->name, cx, cy);

  // Mouse modes: what a pane asks for when the "mouse" option is on.
  struct options *oo = c->session->options;
  if (oo != nullptr && options_get_number(oo, "mouse")) {
    if (!overlay) {
      // The bits taken from the one screen are dropped and worked out again over every pane of the
      // window, since the mouse may be over any of them. One pane that wants all motion is enough
      // to turn it on.
      mode &= ~ALL_MOUSE_MODES;
      for (struct window_pane *loop : w->panes) {
        if (loop->screen->mode & MODE_MOUSE_ALL)
          mode |= MODE_MOUSE_ALL;
      }
    }
    // Following the mouse, or showing scrollbars as it passes, needs every motion.
    if (options_get_number(oo, "focus-follows-mouse") ||
        w->pane_scrollbars == PANE_SCROLLBARS_MODAL ||
        w->pane_scrollbars == PANE_SCROLLBARS_AUTOHIDE)
      mode |= MODE_MOUSE_ALL;
    else if (!(mode & MODE_MOUSE_ALL))
      mode |= MODE_MOUSE_BUTTON;
  }

  tty_update_mode(tty, mode, s);
  tty_reset(tty);
  tty_sync_end(tty);
  tty->flags |= blocked;
}

// The pane parser's questions for a client's terminal.
static int server_client_terminal_started(struct client *c) {
  return (c->flags & CLF_TERMINAL) && c->tty.term != nullptr && (c->tty.flags & TTYF_STARTED);
}

static void server_client_terminal_clipboard(struct client *c) { tty_clipboard_query(&c->tty); }

static void server_client_terminal_palette(struct client *c, int idx) {
  if (!server_client_terminal_started(c) || !(c->tty.term->flags & TERM_VT100LIKE))
    return;
  char s[32];
  // An OSC 4 sequence with a question mark asks for a palette entry instead of setting it; idx 5
  // puts "4;5;?" between the opening and the terminator. The longest int still leaves room in the
  // 32 bytes.
  snprintf(s, sizeof s, "\033]4;%d;?\033\\", idx);
  tty_puts(&c->tty, s);
}

void server_client_install_terminal(void) {
  // Static because the parser is handed its address, which must stay good after this function
  // returns.
  static const struct input_client_terminal ops = {
      server_client_terminal_started,
      server_client_terminal_clipboard,
      server_client_terminal_palette,
  };
  input_set_client_terminal(&ops);
}

// Visible ranges around an overlay.

int server_client_ranges_is_empty(struct visible_ranges *r) {
  // Ranges of no width count for nothing, so a list can be empty with used at 2, as
  // server_client_overlay_range leaves it for a row that is wholly covered.
  for (unsigned int i = 0; i < r->used; i++) {
    if (r->ranges[i].nx != 0)
      return 0;
  }
  return 1;
}

// Grows the storage and never shrinks it; used is left for the caller to set. Growing may move the
// ranges, so a pointer to one must not be kept across this call.
void server_client_ensure_ranges(struct visible_ranges *r, unsigned int n) {
  if (r->ranges.size() < n)
    r->ranges.resize(n);
}

// Cuts the rectangle out of nx columns starting at px on row py. For a rectangle at column 10, 20
// wide, and a request of 40 columns from 5, the left range is 5 columns from 5 and the right one
// 15 columns from 30.
void server_client_overlay_range(unsigned int x, unsigned int y, unsigned int sx, unsigned int sy,
                                 unsigned int px, unsigned int py, unsigned int nx,
                                 struct visible_ranges *r) {
  // A row outside the rectangle is visible whole.
  if (py < y || py > y + sy - 1) {
    server_client_ensure_ranges(r, 1);
    r->ranges[0].px = px;
    r->ranges[0].nx = nx;
    r->used = 1;
    return;
  }
  server_client_ensure_ranges(r, 2);

  // Visible left of the rectangle.
  if (px < x) {
    r->ranges[0].px = px;
    // The request may end before the rectangle starts: 3 columns from 2 with the rectangle at 10
    // stay 3, not 8.
    r->ranges[0].nx = x - px < nx ? x - px : nx;
  } else {
    // An empty side keeps its slot with no width, so the left part is always the first range and
    // the right part the second.
    r->ranges[0].px = 0;
    r->ranges[0].nx = 0;
  }

  // Visible right of it.
  unsigned int ox = x + sx > px ? x + sx : px;
  // When the request starts beyond the rectangle, ox is px itself and the whole width is kept: 5
  // columns from 35, past a rectangle ending at 29, stay 5.
  if (px + nx > ox) {
    r->ranges[1].px = ox;
    r->ranges[1].nx = px + nx - ox;
  } else {
    r->ranges[1].px = 0;
    r->ranges[1].nx = 0;
  }
  r->used = 2;
}
