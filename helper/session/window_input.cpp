// The pane's side of input: keys and pastes given to a pane (and to the panes synchronized with
// it), searching the visible text, the colours a pane is shown with, and the dark or light theme
// reports that programs ask for.
#include <cstdlib>
#include <cstring>
#include <event2/bufferevent.h>
#include <fnmatch.h>
#include <regex.h>

#include "helper/base/colour.h"
#include "helper/base/key_trace.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"
#include "helper/tty/client_record.h"
#include "helper/screen/grid.h"
#include "helper/screen/input_keys.h"
#include "helper/tty/tty_draw.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"

// Decides what reaches a pane's program and answers what the pane looks like to it. Keys and
// pastes pass the same gates in order: a mode on top of the pane stops them or takes them, then a
// closed pty or disabled input drops them, and what is left is written to the pane and copied to
// its synchronized panes. Colour questions fall back from one source to the next, with -1 for
// unknown, and the theme is worked out from the attached clients first and the background colour
// last. The theme report builds on that answer and on the last theme stored in the pane.
static int window_key_is_mouse(key_code key) {
  key_code type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  return type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST;
}

static int window_key_is_mouse_move(key_code key) {
  return ((key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT) == KEYC_TYPE_MOUSE_FIRST;
}

// Another pane of the window that takes what synchronize-panes copies to it.
static int window_pane_takes_copy(struct window_pane *wp, struct window_pane *loop) {
  // A pane showing a mode takes no copy, since the keys would reach the program hidden behind it.
  if (loop == wp || !loop->modes.empty() || loop->fd == -1 || (loop->flags & PANE_INPUTOFF))
    return 0;
  if (!window_pane_is_visible(loop))
    return 0;
  // The receiver's own option counts too, so a pane that turns it off stays out even while the
  // source pane has it on.
  return options_get_number(loop->options, "synchronize-panes") != 0;
}

int window_pane_key(struct window_pane *wp, struct client *c, struct session *s,
                    struct winlink *wl, key_code key, struct mouse_event *m) {
  // A mouse key has no meaning without its event, so it is refused before a mode or the program
  // can see it.
  if ((window_key_is_mouse(key) || (key & KEYC_MASK_KEY) == KEYC_MOUSE) && m == nullptr)
    return -1;

  if (!wp->modes.empty()) {
    struct window_mode_entry *wme = wp->modes.front();
    // Movement and keys without a client are swallowed here, not passed on to the program under
    // the mode.
    if (window_key_is_mouse_move(key) || c == nullptr)
      return 0;
    if (wme->mode->key != nullptr)
      wme->mode->key(wme, c, s, wl, key & ~KEYC_MASK_FLAGS, m);
    return 0;
  }

  if (wp->fd == -1 || (wp->flags & PANE_INPUTOFF))
    return 0;
  if (input_key_pane(wp, key, m) != 0)
    return -1;
  key_trace("helper-key-to-pane");
  // Mouse keys stop at this pane, which is why the copies below can go without a mouse event.
  if ((key & KEYC_MASK_KEY) == KEYC_MOUSE || window_key_is_mouse(key))
    return 0;

  if (options_get_number(wp->options, "synchronize-panes")) {
    for (struct window_pane *loop : wp->window->panes) {
      if (window_pane_takes_copy(wp, loop))
        input_key_pane(loop, key, nullptr);
    }
  }
  return 0;
}

static void window_pane_write(const char *from, struct window_pane *wp, const char *data,
                              size_t size) {
  log_debug("%s: %.*s", from, (int)size, data);
  if (wp->event != nullptr)
    bufferevent_write(wp->event, data, size);
}

void window_pane_paste(struct window_pane *wp, key_code key, const char *data, size_t size) {
  if (!wp->modes.empty() || wp->fd == -1 || (wp->flags & PANE_INPUTOFF))
    return;
  // The markers around a paste go only to a program that has turned bracketed paste on; the pasted
  // text itself is not held back by this.
  int marker = key == KEYC_PASTE_START || key == KEYC_PASTE_END;
  if (marker && !(wp->screen->mode & MODE_BRACKETPASTE))
    return;
  window_pane_write(__func__, wp, data, size);

  if (options_get_number(wp->options, "synchronize-panes")) {
    for (struct window_pane *loop : wp->window->panes) {
      if (window_pane_takes_copy(wp, loop))
        window_pane_write("window_pane_copy_paste", loop, data, size);
    }
  }
}

// Returns the row of the first match counted from 1, so that 0 can mean no match, no grid or a bad
// expression: a match on the top row, y = 0, gives 1. It reads the base screen even while a mode
// is shown.
unsigned int window_pane_search(struct window_pane *wp, const char *term, int regex,
                                int ignore) {
  struct screen *s = &wp->base;
  if (s->grid == nullptr)
    return 0;
  regex_t r;
  // fnmatch must match a whole line, so the term gets a star on each side; wildcards inside the
  // term still work. With a regex this stays null, which free accepts.
  char *glob = nullptr;
  if (regex) {
    if (regcomp(&r, term, REG_EXTENDED | REG_NOSUB | (ignore ? REG_ICASE : 0)) != 0)
      return 0;
  } else
    xasprintf(&glob, "*%s*", term);

  unsigned int found = 0;
  for (unsigned int y = 0; y < screen_size_y(s) && found == 0; y++) {
    char *line = grid_view_string_cells(s->grid, 0, y, screen_size_x(s));
    size_t n = strlen(line);
    // Trailing blanks are cut so that an expression ending in $ meets the last visible text: "done
    // " becomes "done" and matches done$.
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\n'))
      line[--n] = '\0';
    log_debug("%s: %s", __func__, line);
    int match = regex ? regexec(&r, line, 0, nullptr, 0) == 0
                      : fnmatch(glob, line, ignore ? FNM_CASEFOLD : 0) == 0;
    if (match)
      found = y + 1;
    free(line);
  }
  if (regex)
    regfree(&r);
  free(glob);
  return found;
}

// Colours.

static int window_client_usable(struct client *c) {
  return c->session != nullptr && !(c->flags & (CLF_EXIT | CLF_SUSPENDED | CLF_DEAD));
}

static int window_control_client_exists(void) {
  struct client *c;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    if (c->flags & CLF_CONTROL)
      return 1;
  }
  return 0;
}

// The first usable client in list order whose session holds the window decides, even if others
// have different backgrounds.
int window_get_bg_client(struct window_pane *wp) {
  struct client *c;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    if (window_client_usable(c) && session_has(c->session, wp->window))
      return c->tty.bg;
  }
  return -1;
}

int window_pane_get_bg_control_client(struct window_pane *wp) {
  // A stored colour counts only while some control client is connected; after the last one goes,
  // callers fall back to other sources.
  if (wp->control_bg == -1 || !window_control_client_exists())
    return -1;
  return wp->control_bg;
}

int window_pane_get_fg_control_client(struct window_pane *wp) {
  if (wp->control_fg == -1 || !window_control_client_exists())
    return -1;
  return wp->control_fg;
}

// A colour from a control client wins over the pane's own default background, and the terminal of
// an attached client comes last.
int window_pane_get_bg(struct window_pane *wp) {
  int c = window_pane_get_bg_control_client(wp);
  if (c != -1)
    return c;
  struct grid_cell defaults;
  tty_default_colours(&defaults, wp, nullptr);
  if (!COLOUR_DEFAULT(defaults.bg))
    return defaults.bg;
  return window_get_bg_client(wp);
}

int window_pane_get_fg(struct window_pane *wp) {
  struct client *c;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    if (window_client_usable(c) && session_has(c->session, wp->window))
      return c->tty.fg;
  }
  return -1;
}

// Returns 1 for light, 2 for dark. Clients decide only when they agree, and those with neither
// theme are not counted: two dark and one unknown give 2, while two dark and one light leave it to
// the background colour.
int window_pane_get_theme(struct window_pane *wp) {
  if (wp == nullptr)
    return 0;
  int light = 0, dark = 0;
  struct client *c;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    if (!window_client_usable(c) || !session_has(c->session, wp->window))
      continue;
    if (c->theme == 1)
      light++;
    else if (c->theme == 2)
      dark++;
  }
  if (dark > 0 && light == 0)
    return 2;
  if (light > 0 && dark == 0)
    return 1;
  return colour_totheme(window_pane_get_bg(wp));
}

void window_pane_send_theme_update(struct window_pane *wp) {
  if (wp == nullptr || wp->fd == -1 || !(wp->flags & PANE_THEMECHANGED))
    return;
  if ((wp->flags & PANE_EXITED) || !(wp->screen->mode & MODE_THEME_UPDATES))
    return;
  int theme = window_pane_get_theme(wp);
  if (theme == wp->last_theme)
    return;
  // An unknown theme is stored too, though nothing is sent for it. Going from 2 to 0 and back to 2
  // therefore reports dark again, once the change flag is set anew.
  wp->last_theme = theme;
  wp->flags &= ~PANE_THEMECHANGED;

  switch (theme) {
  case 1:
    log_debug("%s: %%%u light theme", __func__, wp->id);
    // The report numbers run opposite to the theme values: light is 1 here and 2 in the sequence.
    // The length is 9 bytes, with the escape counted as one.
    if (wp->event != nullptr)
      bufferevent_write(wp->event, "\033[?997;2n", 9);
    break;
  case 2:
    log_debug("%s: %%%u dark theme", __func__, wp->id);
    if (wp->event != nullptr)
      bufferevent_write(wp->event, "\033[?997;1n", 9);
    break;
  default:
    log_debug("%s: %%%u unknown theme", __func__, wp->id);
    break;
  }
}
