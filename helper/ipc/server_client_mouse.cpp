// Mouse reports from an attached client's terminal turned into mouse keys: what happened (move,
// press, release, drag, wheel, second, double and triple click), which button, where (a pane,
// its border, the status line, an empty part of the window) and with which modifiers. Also the
// click timer that tells a double click from two single ones, and drags across several reports.
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input_keys.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/screen/grid.h"
#include "helper/session/window.h"
#include "helper/status/status.h"
#include "helper/format/style.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_services.h"

// Milliseconds within which a second press makes a double click, and a third a triple click.
#define CLICK_TIME_MS 300

// "pane-border-lines" without lines: such floating panes have no frame to click on.
#define PANE_BORDER_LINES_NONE 6

static void server_client_click_timer(evutil_socket_t, short, void *data) {
  struct client *c = static_cast<struct client *>(data);
  log_debug("click timer expired");
  if (c->flags & CLF_TRIPLE_CLICK) {
    // Two presses and no third: a double click, reported where the first press was.
    auto *event = static_cast<struct key_event *>(xcalloc(1, sizeof(struct key_event)));
    event->key = KEYC_DOUBLECLICK;
    memcpy(&event->m, &c->click_event, sizeof event->m);
    if (!server_client_handle_key(c, event)) {
      free(event->buf);
      free(event);
    }
  }
  c->flags &= ~(CLF_DOUBLE_CLICK | CLF_TRIPLE_CLICK);
}

void server_client_mouse_timers(struct client *c) {
  if (!event_initialized(&c->click_timer))
    evtimer_assign(&c->click_timer, proc_event_base, server_client_click_timer, c);
}

static int server_client_pane_lines_none(struct window_pane *wp) {
  return wp->options != nullptr &&
         options_get_number(wp->options, "pane-border-lines") == PANE_BORDER_LINES_NONE;
}

// The slider of a pane's scrollbar: its first row (from the pane's top) and its height. The
// slider shows the visible part of the history; until a mode scrolls the pane, that is the bottom.
static void server_client_slider(struct window_pane *wp, unsigned int *top, unsigned int *height) {
  unsigned int total = wp->sy;
  if (wp->base.grid != nullptr)
    total += wp->base.grid->hsize;
  *height = total == 0 ? wp->sy : (unsigned int)((unsigned long long)wp->sy * wp->sy / total);
  if (*height == 0)
    *height = 1;
  *top = wp->sy - *height;
}

unsigned int server_client_check_mouse_in_pane(struct window_pane *wp, unsigned int px,
                                               unsigned int py, unsigned int *sl_mpos) {
  struct window *w = wp->window;
  int x = (int)px, y = (int)py;
  int floating = window_pane_is_floating(wp);
  int left = w->pane_scrollbars_pos == PANE_SCROLLBARS_LEFT;
  int in_rows = y >= wp->yoff && y < wp->yoff + (int)wp->sy;
  *sl_mpos = 0;

  // The scrollbar's columns: drawn over the pane's own, or beside them past its pad.
  int sbw = 0, sbp = 0, overlay = 0;
  if (window_pane_scrollbar_visible(wp)) {
    sbw = wp->scrollbar_style.width;
    sbp = wp->scrollbar_style.pad;
    overlay = window_pane_scrollbar_overlay(wp);
    if (overlay && sbw > (int)wp->sx)
      sbw = (int)wp->sx;
  }
  if (sbw > 0 && in_rows) {
    int on_bar;
    if (overlay) {
      if (x < wp->xoff || x >= wp->xoff + (int)wp->sx)
        goto border;
      on_bar = left ? x < wp->xoff + sbw : x >= wp->xoff + (int)wp->sx - sbw;
      if (!on_bar)
        return MOUSE_LOCATION_PANE;
    } else if (!left) {
      int bar = wp->xoff + (int)wp->sx + sbp;
      if (x >= bar + sbw)
        goto border;
      if (x < bar)
        goto floating;
    } else {
      int bar = wp->xoff - sbp - sbw;
      // The pad and the pane itself, up to its right edge, are the pane.
      if (x >= wp->xoff - sbp && x < wp->xoff + (int)wp->sx)
        goto floating;
      if (x < bar || x >= bar + sbw)
        goto border;
    }
    unsigned int top, height;
    server_client_slider(wp, &top, &height);
    unsigned int row = (unsigned int)(y - wp->yoff);
    if (row < top)
      return MOUSE_LOCATION_SCROLLBAR_UP;
    if (row >= top + height)
      return MOUSE_LOCATION_SCROLLBAR_DOWN;
    *sl_mpos = row - top;
    return MOUSE_LOCATION_SCROLLBAR_SLIDER;
  }
  if (!(x < wp->xoff + (int)wp->sx && in_rows))
    goto border;

floating:
  // Inside: the pane, or the frame of a floating pane.
  if (floating && !server_client_pane_lines_none(wp)) {
    int frame = wp->xoff - 1;
    if (left && !overlay)
      frame -= sbw + sbp;
    if (x == frame)
      return MOUSE_LOCATION_BORDER;
  }
  return MOUSE_LOCATION_PANE;

border:
  // Outside: on a border of any pane, or nowhere.
  for (struct window_pane *loop : w->panes) {
    if (!window_pane_is_visible(loop))
      continue;
    if (window_pane_is_floating(loop) && server_client_pane_lines_none(loop))
      continue;
    int reserve = window_pane_scrollbar_reserve(loop);
    int right = loop->xoff + (int)loop->sx + (left ? 0 : reserve);
    int lborder = loop->xoff - 1 - (left ? reserve : 0);
    int top = loop->yoff - 1, bottom = loop->yoff + (int)loop->sy;
    if (y >= top && y <= bottom && (x == right || (floating && x == lborder)))
      return MOUSE_LOCATION_BORDER;
    if (x >= lborder && x <= right && (y == top || y == bottom))
      return MOUSE_LOCATION_BORDER;
  }
  return MOUSE_LOCATION_NOWHERE;
}

// A scrollbar drawn over a pane's content shows while the mouse moves over its columns, and
// starts hiding once the mouse leaves. With no position every such scrollbar starts hiding.
static void server_client_check_scrollbar_hover(struct window *w, int type, int has_position,
                                                unsigned int px, unsigned int py) {
  if (type != (int)MOUSE_TYPE_MOVE)
    return;
  for (struct window_pane *wp : w->panes) {
    if (!window_pane_is_visible(wp) || !window_pane_scrollbar_overlay(wp))
      continue;
    int sbw = wp->scrollbar_style.width + wp->scrollbar_style.pad;
    if (sbw > (int)wp->sx)
      sbw = (int)wp->sx;
    int x = (int)px, y = (int)py, over = 0;
    if (has_position && sbw > 0 && y >= wp->yoff && y < wp->yoff + (int)wp->sy) {
      if (w->pane_scrollbars_pos == PANE_SCROLLBARS_LEFT)
        over = x >= wp->xoff && x < wp->xoff + sbw;
      else
        over = x >= wp->xoff + (int)wp->sx - sbw && x < wp->xoff + (int)wp->sx;
    }
    if (over) {
      wp->sb_hover = 1;
      window_pane_scrollbar_show(wp, 1);
    } else {
      wp->sb_hover = 0;
      window_pane_scrollbar_start_timer(wp);
    }
  }
}

// The button number of a terminal button byte: 1-3 the main buttons, 6-11 the extra ones.
static unsigned int server_client_mouse_button(unsigned int b) {
  switch (b & 0xc3) {
  case 0: return 1;
  case 1: return 2;
  case 2: return 3;
  case 0x42: return 6;
  case 0x43: return 7;
  case 0x80: return 8;
  case 0x81: return 9;
  case 0x82: return 10;
  case 0x83: return 11;
  default: return 0;
  }
}

static key_code server_client_mouse_key(unsigned long long type, unsigned int button,
                                        unsigned int where, unsigned int b) {
  key_code key = (type << KEYC_TYPE_SHIFT) | ((key_code)button << 8) | where;
  if (b & 4)
    key |= KEYC_SHIFT;
  if (b & 8)
    key |= KEYC_META;
  if (b & 16)
    key |= KEYC_CTRL;
  return key;
}

static void server_client_end_drag(struct tty *tty) {
  tty->mouse_drag_flag = 0;
  tty->mouse_scrolling_flag = 0;
  tty->mouse_drag_update = nullptr;
  tty->mouse_drag_release = nullptr;
  tty->mouse_slider_mpos = -1;
  tty->mouse_last_wp = -1;
}

// What the status line shows at column x of its line `line`: the location a mouse key names,
// with the pane, window or session of the range recorded in the event. False when the range's
// object is gone or the range is one that takes no mouse, so the event goes nowhere.
static bool server_client_status_range(struct client *c, struct mouse_event *m, unsigned int x,
                                       unsigned int line, unsigned int *where) {
  const struct style_range *sr = status_get_range(c, x, line);
  if (sr == nullptr) {
    *where = MOUSE_LOCATION_STATUS_DEFAULT;
    return true;
  }
  switch (sr->type) {
  case STYLE_RANGE_NONE:
    return false;
  case STYLE_RANGE_LEFT:
    log_debug("mouse range: left");
    *where = MOUSE_LOCATION_STATUS_LEFT;
    return true;
  case STYLE_RANGE_RIGHT:
    log_debug("mouse range: right");
    *where = MOUSE_LOCATION_STATUS_RIGHT;
    return true;
  case STYLE_RANGE_PANE: {
    struct window_pane *wp = window_pane_find_by_id(sr->argument);
    if (wp == nullptr)
      return false;
    m->wp = (int)wp->id;
    *where = MOUSE_LOCATION_STATUS;
    return true;
  }
  case STYLE_RANGE_WINDOW: {
    struct winlink *wl = winlink_find_by_index(c->session->windows, (int)sr->argument);
    if (wl == nullptr)
      return false;
    m->w = (int)wl->window->id;
    *where = MOUSE_LOCATION_STATUS;
    return true;
  }
  case STYLE_RANGE_SESSION: {
    struct session *s = session_find_by_id(sr->argument);
    if (s == nullptr)
      return false;
    m->s = (int)s->id;
    *where = MOUSE_LOCATION_STATUS;
    return true;
  }
  case STYLE_RANGE_USER:
    *where = MOUSE_LOCATION_STATUS;
    return true;
  case STYLE_RANGE_CONTROL:
    *where = sr->argument < 10 ? MOUSE_LOCATION_CONTROL0 + sr->argument : MOUSE_LOCATION_NOWHERE;
    return true;
  }
  return false;
}

key_code server_client_check_mouse(struct client *c, struct key_event *event) {
  struct mouse_event *m = &event->m;
  struct session *s = c->session;
  struct window *w = s->curw->window;
  struct tty *tty = &c->tty;
  unsigned long long type;
  unsigned int x, y, b, where = MOUSE_LOCATION_NOWHERE, sl_mpos = 0;
  struct window_pane *wp = nullptr;
  int ignore = 0;

  log_debug("%s mouse %02x at %u,%u (last %u,%u) (%d)", c->name, m->b, m->x, m->y, m->lx, m->ly,
            tty->mouse_drag_flag);
  struct window_pane *drag_wp =
      tty->mouse_last_wp == -1 ? nullptr : window_pane_find_by_id((unsigned int)tty->mouse_last_wp);
  if (drag_wp != nullptr)
    log_debug("%s mouse last pane %%%u", c->name, drag_wp->id);

  if ((event->key & KEYC_MASK_KEY) == KEYC_DOUBLECLICK) {
    type = MOUSE_TYPE_DOUBLE;
    x = m->x, y = m->y, b = m->b;
    ignore = 1;
    log_debug("double-click at %u,%u", x, y);
  } else if ((m->sgr_type == ' ' && (m->b & 0xe3) == 0x23 && (m->lb & 0xc3) == 3) ||
             (m->sgr_type != ' ' && (m->sgr_b & 0xe3) == 0x23)) {
    type = MOUSE_TYPE_MOVE;
    x = m->x, y = m->y, b = 0;
    log_debug("move at %u,%u", x, y);
  } else if (m->b & 0x20) {
    type = MOUSE_TYPE_DRAG;
    if (tty->mouse_drag_flag) {
      x = m->x, y = m->y, b = m->b;
      if (x == m->lx && y == m->ly)
        return KEYC_UNKNOWN;
      if (tty->mouse_drag_in_status)
        x = tty->mouse_drag_x, y = tty->mouse_drag_y;
      log_debug("drag update at %u,%u", x, y);
    } else {
      x = m->lx, y = m->ly, b = m->lb;
      tty->mouse_drag_in_status = 0;
      log_debug("drag start at %u,%u", x, y);
    }
  } else if ((m->b & 0xc3) == 0x40 || (m->b & 0xc3) == 0x41) {
    type = (m->b & 0xc3) == 0x40 ? MOUSE_TYPE_WHEEL_UP : MOUSE_TYPE_WHEEL_DOWN;
    x = m->x, y = m->y, b = m->b;
    log_debug("wheel at %u,%u", x, y);
  } else if ((m->b & 0xc3) == 3) {
    type = MOUSE_TYPE_UP;
    x = m->x, y = m->y;
    b = m->sgr_type == 'm' ? m->sgr_b : m->lb;
    log_debug("up at %u,%u", x, y);
  } else {
    x = m->x, y = m->y, b = m->b;
    if (c->flags & CLF_DOUBLE_CLICK) {
      evtimer_del(&c->click_timer);
      c->flags &= ~CLF_DOUBLE_CLICK;
      c->flags |= CLF_TRIPLE_CLICK;
      type = MOUSE_TYPE_SECOND;
      log_debug("second-click at %u,%u", x, y);
    } else if (c->flags & CLF_TRIPLE_CLICK) {
      evtimer_del(&c->click_timer);
      c->flags &= ~CLF_TRIPLE_CLICK;
      type = MOUSE_TYPE_TRIPLE;
      log_debug("triple-click at %u,%u", x, y);
    } else {
      c->flags |= CLF_DOUBLE_CLICK;
      type = MOUSE_TYPE_DOWN;
      log_debug("down at %u,%u", x, y);
    }
  }

  m->s = (int)s->id;
  m->w = -1;
  m->wp = -1;
  m->ignore = ignore;
  m->statusat = status_at_line(c);
  m->statuslines = status_line_size(c);

  unsigned int px = x, py = y;
  int on_status = m->statusat != -1 && y >= (unsigned int)m->statusat &&
                  y < (unsigned int)m->statusat + m->statuslines;
  if (on_status) {
    if (type == MOUSE_TYPE_DRAG && !tty->mouse_drag_flag)
      tty->mouse_drag_in_status = 1;
    server_client_check_scrollbar_hover(w, (int)type, 0, 0, 0);
    if (!server_client_status_range(c, m, x, y - (unsigned int)m->statusat, &where))
      return KEYC_UNKNOWN;
    // A control range past the last control number is not a place on the status line.
    on_status = where != MOUSE_LOCATION_NOWHERE;
  }
  if (on_status) {
    // The location and its object came from the status line's ranges.
  } else if (tty->mouse_scrolling_flag) {
    if (drag_wp != nullptr) {
      wp = drag_wp;
      m->wp = (int)wp->id;
      m->w = (int)wp->window->id;
      where = MOUSE_LOCATION_SCROLLBAR_SLIDER;
    } else {
      where = MOUSE_LOCATION_NOWHERE;
    }
  } else {
    if (m->statusat == 0 && y >= m->statuslines)
      y -= m->statuslines;
    unsigned int ox, oy, sx, sy;
    tty_window_offset(tty, &ox, &oy, &sx, &sy);
    if (x >= sx || y >= sy) {
      server_client_check_scrollbar_hover(w, (int)type, 0, 0, 0);
      return KEYC_UNKNOWN;
    }
    px = x + ox;
    py = y + oy;

    struct window_pane *modal = w->modal;
    if (modal != nullptr && !window_pane_contains(modal, (int)px, (int)py)) {
      // Outside a modal pane only a drag that began in it goes on; a press there may close it.
      if (drag_wp == modal && tty->mouse_drag_flag &&
          (type == MOUSE_TYPE_UP || type == MOUSE_TYPE_DRAG)) {
        wp = modal;
        where = MOUSE_LOCATION_PANE;
        m->wp = (int)wp->id;
        m->w = (int)w->id;
      } else {
        server_client_end_drag(tty);
        if ((modal->flags & PANE_CLICKCLOSE) &&
            (type == MOUSE_TYPE_DOWN || type == MOUSE_TYPE_SECOND || type == MOUSE_TYPE_TRIPLE))
          server_kill_pane(modal);
        return KEYC_UNKNOWN;
      }
    } else {
      server_client_check_scrollbar_hover(w, (int)type, 1, px, py);
      if (type == MOUSE_TYPE_DRAG && drag_wp != nullptr)
        wp = drag_wp;
      else
        wp = window_get_active_at(w, (int)px, (int)py);
      m->w = (int)w->id;
      if (wp == nullptr) {
        where = MOUSE_LOCATION_EMPTY;
        log_debug("mouse %u,%u on empty area", x, y);
      } else {
        where = server_client_check_mouse_in_pane(wp, px, py, &sl_mpos);
        if (where == MOUSE_LOCATION_PANE)
          log_debug("mouse %u,%u on pane %%%u", x, y, wp->id);
        else if (where == MOUSE_LOCATION_BORDER)
          log_debug("mouse on pane %%%u border", wp->id);
        else if (where >= MOUSE_LOCATION_SCROLLBAR_UP && where <= MOUSE_LOCATION_SCROLLBAR_DOWN)
          log_debug("mouse on pane %%%u scrollbar", wp->id);
        m->wp = (int)wp->id;
      }
    }
  }

  // A second or third press elsewhere, or with another button, starts a new sequence.
  if ((type == MOUSE_TYPE_SECOND || type == MOUSE_TYPE_TRIPLE) &&
      (b != c->click_button || where != c->click_where || m->wp != c->click_wp)) {
    type = MOUSE_TYPE_DOWN;
    log_debug("click sequence reset at %u,%u", x, y);
    c->flags &= ~CLF_TRIPLE_CLICK;
    c->flags |= CLF_DOUBLE_CLICK;
  }
  if (type == MOUSE_TYPE_DOWN || type == MOUSE_TYPE_SECOND) {
    c->click_button = b;
    c->click_where = where;
    c->click_wp = m->wp;
    memcpy(&c->click_event, m, sizeof c->click_event);
    struct timeval tv = {0, CLICK_TIME_MS * 1000};
    server_client_mouse_timers(c);
    evtimer_del(&c->click_timer);
    evtimer_add(&c->click_timer, &tv);
    log_debug("click timer started");
  }

  // A press, release or move ends a drag.
  if (tty->mouse_drag_flag && (type == MOUSE_TYPE_DOWN || type == MOUSE_TYPE_UP ||
                               type == MOUSE_TYPE_SECOND || type == MOUSE_TYPE_MOVE)) {
    if (tty->mouse_drag_release != nullptr)
      tty->mouse_drag_release(c, m);
    b = (unsigned int)(tty->mouse_drag_flag - 1) | (b & 0x1c);
    server_client_end_drag(tty);
    type = MOUSE_TYPE_DRAG_END;
  }

  key_code key;
  if (type == MOUSE_TYPE_MOVE && where == MOUSE_LOCATION_PANE && wp != nullptr &&
      wp != w->active && options_get_number(s->options, "focus-follows-mouse")) {
    window_redraw_active_switch(w, wp);
    window_set_active_pane(w, wp, 1);
    server_redraw_window_borders(w);
    server_status_window(w);
  }
  if (type == MOUSE_TYPE_DRAG) {
    if (tty->mouse_drag_update != nullptr)
      key = KEYC_DRAGGING;
    else
      key = server_client_mouse_key(type, server_client_mouse_button(b), where, b);
    tty->mouse_drag_flag = (int)(b & 0xc3) + 1;
    if (tty->mouse_drag_in_status) {
      tty->mouse_drag_x = m->x;
      tty->mouse_drag_y = m->y;
    } else {
      tty->mouse_drag_x = px;
      tty->mouse_drag_y = py;
    }
    if (tty->mouse_last_wp == -1 && wp != nullptr)
      tty->mouse_last_wp = (int)wp->id;
    if (where == MOUSE_LOCATION_SCROLLBAR_SLIDER && !tty->mouse_scrolling_flag) {
      tty->mouse_scrolling_flag = 1;
      tty->mouse_slider_mpos = (int)sl_mpos;
      if (m->statusat == 0)
        tty->mouse_slider_mpos += (int)m->statuslines;
    }
  } else {
    // Moves and wheel events carry no button.
    unsigned int button = 0;
    if (type != MOUSE_TYPE_MOVE && type != MOUSE_TYPE_WHEEL_UP && type != MOUSE_TYPE_WHEEL_DOWN)
      button = server_client_mouse_button(b);
    key = server_client_mouse_key(type, button, where, b);
  }
  log_debug("mouse key is %s", key_string_lookup_key(key, 1));
  return key;
}
