// Keys and mouse events from an attached client's terminal: each becomes a callback item on the
// client's command queue, so that keys stay in order with the commands earlier keys started, and
// the callback turns raw mouse reports into mouse keys and hands the key to the pane.
//
// Key tables (prefix, repeat, bindings) join this road with the key binding commands; until then
// every key goes to the pane it falls on.
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_string.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/input_services.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/menu.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_keys.h"
#include "helper/tty/tty_services.h"

#define KEYC_REPORT_DARK_THEME KEYC_SPECIAL(47)
#define KEYC_REPORT_LIGHT_THEME KEYC_SPECIAL(48)

// Mouse key types and locations.
#define MOUSE_TYPE_MOVE 3ULL
#define MOUSE_TYPE_DOWN 4ULL
#define MOUSE_TYPE_UP 5ULL
#define MOUSE_TYPE_DRAG 6ULL
#define MOUSE_TYPE_WHEEL_DOWN 8ULL
#define MOUSE_TYPE_WHEEL_UP 9ULL
#define MOUSE_LOCATION_PANE 0ULL
#define MOUSE_LOCATION_EMPTY 9ULL

static void server_client_free_event(struct key_event *event) {
  free(event->buf);
  free(event);
}

// The visible pane at a window position.
static struct window_pane *server_client_pane_at(struct window *w, unsigned int x, unsigned int y) {
  struct window_pane *found = nullptr;
  for (struct window_pane *wp : w->panes) {
    if (!window_pane_is_visible(wp) || wp->xoff < 0 || wp->yoff < 0)
      continue;
    if (x >= (unsigned int)wp->xoff && x < (unsigned int)wp->xoff + wp->sx &&
        y >= (unsigned int)wp->yoff && y < (unsigned int)wp->yoff + wp->sy)
      found = wp;
  }
  return found;
}

// A raw mouse report as a mouse key, with where it falls filled in; KEYC_UNKNOWN when it falls
// nowhere.
static key_code server_client_check_mouse(struct client *c, struct mouse_event *m) {
  struct session *s = c->session;
  struct window *w = s->curw->window;
  unsigned int x = m->x, y = m->y, b = m->b;
  unsigned long long type;

  log_debug("%s mouse %02x at %u,%u (last %u,%u) (%d)", c->name, m->b, m->x, m->y, m->lx, m->ly,
            c->tty.mouse_drag_flag);

  if ((m->sgr_type != ' ' && (m->sgr_b & 0xe3) == 0x23) ||
      (m->sgr_type == ' ' && (b & 0xe3) == 0x23 && (m->lb & 0xc3) == 3)) {
    type = MOUSE_TYPE_MOVE;
    b = 0;
  } else if (b & 0x20) {
    type = MOUSE_TYPE_DRAG;
  } else if ((b & 0xc3) == 0x40) {
    type = MOUSE_TYPE_WHEEL_UP;
  } else if ((b & 0xc3) == 0x41) {
    type = MOUSE_TYPE_WHEEL_DOWN;
  } else if ((b & 0xc3) == 3) {
    type = MOUSE_TYPE_UP;
    b = m->sgr_type == 'm' ? m->sgr_b : m->lb;
  } else {
    type = MOUSE_TYPE_DOWN;
  }

  m->s = (int)s->id;
  m->w = -1;
  m->wp = -1;
  m->statusat = status_at_line(c);
  m->statuslines = status_line_size(c);

  unsigned int ox, oy, sx, sy;
  tty_window_offset(&c->tty, &ox, &oy, &sx, &sy);
  if (m->statusat == 0 && y >= m->statuslines)
    y -= m->statuslines;
  if (x >= sx || y >= sy)
    return KEYC_UNKNOWN;
  m->ox = ox;
  m->oy = oy;
  m->w = (int)w->id;

  unsigned long long where = MOUSE_LOCATION_EMPTY;
  struct window_pane *wp = server_client_pane_at(w, x + ox, y + oy);
  if (wp != nullptr) {
    where = MOUSE_LOCATION_PANE;
    m->wp = (int)wp->id;
    log_debug("mouse %u,%u on pane %%%u", x, y, wp->id);
  } else {
    log_debug("mouse %u,%u on empty area", x, y);
  }

  unsigned long long button = 0;
  if (type != MOUSE_TYPE_WHEEL_UP && type != MOUSE_TYPE_WHEEL_DOWN) {
    button = (b & 3) + 1;
    if (b & 0x40)
      button += 5;
    if (b & 0x80)
      button += 7;
  }
  key_code key = (type << KEYC_TYPE_SHIFT) | (button << 8) | where;
  if (b & 4)
    key |= KEYC_SHIFT;
  if (b & 8)
    key |= KEYC_META;
  if (b & 16)
    key |= KEYC_CTRL;
  log_debug("mouse key is %s", key_string_lookup_key(key, 1));
  return key;
}

static enum cmd_retval server_client_key_callback(struct cmdq_item *item, void *data) {
  struct client *c = cmdq_get_client(item);
  auto *event = static_cast<struct key_event *>(data);
  struct session *s = c->session;
  key_code key = event->key;

  if (s == nullptr || s->curw == nullptr || (c->flags & (CLF_DEAD | CLF_SUSPENDED))) {
    server_client_free_event(event);
    return CMD_RETURN_NORMAL;
  }
  struct winlink *wl = s->curw;
  struct window_pane *wp = wl->window->active;

  if ((key & KEYC_MASK_KEY) == KEYC_MOUSE) {
    key = server_client_check_mouse(c, &event->m);
    if (key == KEYC_UNKNOWN) {
      server_client_free_event(event);
      return CMD_RETURN_NORMAL;
    }
    event->m.valid = 1;
    event->m.key = key;
    wp = event->m.wp == -1 ? nullptr : server_client_pane_at(wl->window,
                                                               event->m.x + event->m.ox,
                                                               event->m.y + event->m.oy);
  }

  // A menu on the window takes the key before the pane does.
  struct window *w = wl->window;
  if (w->menu != nullptr && (key & KEYC_MASK_KEY) != KEYC_PASTE_START &&
      (key & KEYC_MASK_KEY) != KEYC_PASTE_END) {
    event->key = key;
    if (menu_key(c, w->menu, event))
      menu_close(w);
    server_client_free_event(event);
    return CMD_RETURN_NORMAL;
  }

  if ((key & KEYC_MASK_KEY) == KEYC_PASTE_START)
    c->flags |= CLF_BRACKET_PASTE;

  if (wp != nullptr && !(c->flags & CLF_READ_ONLY))
    window_pane_key(wp, c, s, wl, key, &event->m);

  if ((key & KEYC_MASK_KEY) == KEYC_PASTE_END)
    c->flags &= ~CLF_BRACKET_PASTE;

  server_client_free_event(event);
  return CMD_RETURN_NORMAL;
}

int server_client_handle_key(struct client *c, struct key_event *event) {
  struct session *s = c->session;
  if (s == nullptr || (c->flags & (CLF_DEAD | CLF_SUSPENDED)))
    return 0;

  c->last_activity_time = c->activity_time;
  if (gettimeofday(&c->activity_time, nullptr) != 0)
    fatal("gettimeofday failed");

  // The terminal's theme reports change the client's theme and are not passed on.
  key_code bare = event->key & KEYC_MASK_KEY;
  if (bare == KEYC_REPORT_DARK_THEME || bare == KEYC_REPORT_LIGHT_THEME) {
    int theme = bare == KEYC_REPORT_DARK_THEME ? 2 : 1;
    if (theme != c->theme) {
      c->theme = theme;
      tty_repeat_requests(&c->tty, 1);
      server_client_update_theme_colours(c);
      session_theme_changed(s);
    }
    return 0;
  }

  cmdq_append(c, cmdq_get_callback(server_client_key_callback, event));
  return 1;
}
