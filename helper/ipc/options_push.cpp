// Bringing a running server in line with an option that has just been stored: the reactions are
// chosen by the option's name alone, and every change ends with a redraw of attached clients.
#include "helper/ipc/options_push.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "helper/ipc/client.h"
#include "helper/base/colour.h"
#include "helper/screen/grid.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/screen/input.h"
#include "helper/screen/screen.h"
#include "helper/ipc/server_client.h"
#include "helper/session/alerts.h"
#include "helper/session/session.h"
#include "helper/base/utf8.h"
#include "helper/session/layout.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"
#include "helper/status/status.h"
#include "helper/format/style.h"
#include "helper/ipc/screen_redraw.h"

// Every window linked into a session, in identifier order.
static std::vector<struct window *> options_push_windows(void) {
  // The set drops repeats: a window linked into two sessions, or twice into one, is returned once,
  // so callers can do per-window work without doing it again for the same window.
  std::set<struct window *> seen;
  std::vector<struct window *> out;
  for (auto &s : sessions) {
    for (auto &wl : s.second->windows) {
      if (seen.insert(wl.second->window).second)
        out.push_back(wl.second->window);
    }
  }
  // The windows were gathered session by session; sorting by identifier makes the order
  // independent of which session links them.
  std::sort(out.begin(), out.end(),
            [](struct window *a, struct window *b) { return a->id < b->id; });
  return out;
}

// Panes come through the linked windows, so each appears once, as its window does. The sort runs
// over all of them together: window 1 with panes 5 and 2, and window 3 with pane 4, give 2, 4, 5.
static std::vector<struct window_pane *> options_push_panes(void) {
  std::vector<struct window_pane *> out;
  for (struct window *w : options_push_windows()) {
    for (struct window_pane *wp : w->panes)
      out.push_back(wp);
  }
  std::sort(out.begin(), out.end(),
            [](struct window_pane *a, struct window_pane *b) { return a->id < b->id; });
  return out;
}

// The comparison covers the prefix's length only, so a name equal to the prefix matches and a
// shorter one fails at its terminator.
static int options_push_prefix(const char *name, const char *prefix) {
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

// The limit is read from the given session's options and put on each pane's base grid; a pane
// whose base has no grid is passed over. A window shared by several sessions keeps the limit of
// the session handled last.
static void options_push_history(struct session *s) {
  long long limit = options_get_number(s->options, "history-limit");
  for (auto &wl : s->windows) {
    for (struct window_pane *wp : wl.second->window->panes) {
      if (wp->base.grid != nullptr)
        wp->base.grid->hlimit = (unsigned int)limit;
    }
  }
}

// The tests are separate rather than an else chain, since one name may need several reactions:
// "theme" flags the clients here and resets the fill cells further down. A name that matches
// nothing still gets new sizes and a redraw.
void options_push_changes(const char *name) {
  log_debug("%s: %s", "options_push_changes", name);
  struct client *c;

  if (strcmp(name, "theme") == 0 || options_push_prefix(name, "dark-theme-") ||
      options_push_prefix(name, "light-theme-")) {
    // This loop takes in clients without a session, which the loop at the end of the function
    // passes over.
    TAILQ_FOREACH(c, &clients, entry) {
      c->flags |= CLF_REDRAW_ALL;
    }
  }
  if (strcmp(name, "monitor-silence") == 0)
    alerts_reset_all();
  if (strcmp(name, "input-buffer-size") == 0)
    input_set_buffer_size((size_t)options_get_number(global_options, name));
  // The option is looked up again for each window, so turning it off marks nothing, and a window
  // where it is still on has its active pane marked as changed.
  if (strcmp(name, "automatic-rename") == 0) {
    for (struct window *w : options_push_windows()) {
      if (w->active != nullptr && w->options != nullptr &&
          options_get_number(w->options, "automatic-rename"))
        w->active->flags |= PANE_CHANGED;
    }
  }
  if (strcmp(name, "cursor-colour") == 0 || strcmp(name, "cursor-style") == 0) {
    for (struct window_pane *wp : options_push_panes()) {
      if (wp->options != nullptr)
        screen_set_default_cursor(&wp->base, wp->options);
    }
  }
  // Panes are only flagged here; no style is worked out in this function.
  if (strcmp(name, "window-style") == 0 || strcmp(name, "window-active-style") == 0) {
    for (struct window_pane *wp : options_push_panes())
      wp->flags |= PANE_STYLECHANGED | PANE_THEMECHANGED;
  }
  // Names beginning with '@' are user options and cannot be listed in advance, so each pane's
  // style is marked as changed for any of them. An empty name fails this test and the ones above.
  if (*name == '@') {
    for (struct window_pane *wp : options_push_panes())
      wp->flags |= PANE_STYLECHANGED;
  }
  if (strcmp(name, "pane-colours") == 0) {
    for (struct window_pane *wp : options_push_panes()) {
      if (wp->options != nullptr)
        colour_palette_from_option(&wp->palette, wp->options);
    }
  }
  if (strcmp(name, "pane-scrollbars") == 0 || strcmp(name, "pane-scrollbars-position") == 0) {
    for (struct window *w : options_push_windows()) {
      // The window's own scrollbar settings are refreshed and sb_shown is cleared in its panes
      // before the layout pass, so that the pass runs on the new state.
      window_update_scrollbar_options(w);
      for (struct window_pane *wp : w->panes)
        wp->sb_shown = 0;
      layout_fix_panes(w, nullptr);
    }
  }
  // The style holds the scrollbar's width and pad, so a new style can change how many columns the
  // bar takes. All panes get their style first and the layouts follow.
  if (strcmp(name, "pane-scrollbars-style") == 0) {
    for (struct window_pane *wp : options_push_panes())
      style_set_scrollbar_style_from_option(&wp->scrollbar_style, wp->options);
    for (struct window *w : options_push_windows())
      layout_fix_panes(w, nullptr);
  }
  if (strcmp(name, "fill-character") == 0 || strcmp(name, "theme") == 0) {
    for (struct window *w : options_push_windows())
      window_set_fill_cells(w);
  }
  // A status line takes a row from the panes under it; border lines change the scene.
  if (strcmp(name, "pane-border-status") == 0 || strcmp(name, "pane-border-lines") == 0) {
    for (struct window *w : options_push_windows()) {
      layout_fix_panes(w, nullptr);
      // Raising the window's generation makes redraw_client rebuild its scene even when the layout
      // pass moved nothing, as can happen when only the line type changes.
      redraw_invalidate_scene(w);
    }
  }
  if (strcmp(name, "pane-border-style") == 0 || strcmp(name, "pane-active-border-style") == 0) {
    for (struct window_pane *wp : options_push_panes())
      wp->border_gc_set = wp->active_border_gc_set = 0;
  }
  if (strcmp(name, "codepoint-widths") == 0)
    utf8_update_width_cache();
  if (strcmp(name, "history-limit") == 0) {
    for (auto &s : sessions)
      options_push_history(s.second);
  }

  if (strcmp(name, "status") == 0 || strcmp(name, "status-interval") == 0)
    status_timer_start_all();

  // Any option may change a status line's rows or how windows take their sizes (window-size,
  // aggressive-resize, default-size), so every change ends with the sizes worked out again;
  // this refreshes every session's status cache on the way.
  recalculate_sizes();
  // Clients without a session are left out because redraw_client returns at once for them.
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session != nullptr)
      c->flags |= CLF_REDRAW_ALL;
  }
}
