// A window's active pane: choosing it, the event that tells of the change, the pane that takes
// over when the active one goes, the redraw a switch needs, and the focus events sent to the
// program of the active pane.
#include <algorithm>
#include <event2/bufferevent.h>

#include "helper/base/colour.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/screen/grid.h"
#include "helper/screen/input_keys.h"
#include "helper/session/records_services.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/client_record.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_draw.h"

// One counter serves the panes of different windows, so a pane that became active later has the
// larger active_point. window_pane_choose_best relies on this to pick the most recent of several
// neighbours.
static unsigned int next_active_point;

// "pane" and "new_pane" carry the same pane, and "old_pane" is left out when there was none. A
// pane that cannot be resolved to a target still raises the event, just without the target.
static void window_fire_pane_changed(struct window *w, struct window_pane *wp,
                                     struct window_pane *old) {
  struct event_payload *ep = records_services.payload_new();
  struct cmd_find_state fs;
  if (records_services.target_of_pane(&fs, wp, 0) == 0)
    records_services.payload_target(ep, &fs);
  records_services.payload_window(ep, "window", w);
  records_services.payload_pane(ep, "pane", wp);
  records_services.payload_pane(ep, "new_pane", wp);
  if (old != nullptr)
    records_services.payload_pane(ep, "old_pane", old);
  records_services.fire_event("window-pane-changed", ep);
}

// Returns 1 when the active pane changed. It returns 0 and touches nothing when wp is active
// already or a modal pane other than wp holds the window. window_redraw_active_switch has to run
// before this, as it does nothing once wp is w->active.
int window_set_active_pane(struct window *w, struct window_pane *wp, int notify) {
  log_debug("%s: pane %%%u", __func__, wp->id);
  if (wp == w->active)
    return 0;
  if (w->modal != nullptr && wp != w->modal)
    return 0;
  // In a zoomed window a pane without a layout cell is hidden (see window_pane_is_visible), so the
  // zoom has to end before such a pane can be shown as active.
  if ((w->flags & WINDOW_ZOOMED) && wp->layout_cell == nullptr)
    window_unzoom(w, 1);

  struct window_pane *lastwp = w->active;
  // The history holds panes other than the active one: with A active and B and C in it, a switch
  // to B leaves A and C.
  window_pane_stack_remove(w->last_panes, wp);
  window_pane_stack_push(w->last_panes, lastwp);

  w->active = wp;
  w->active->active_point = next_active_point++;
  w->active->flags |= PANE_CHANGED;

  if (options_get_number(global_options, "focus-events")) {
    // w->active is the new pane by now, so window_pane_has_focus answers 0 for lastwp. The old
    // pane is told of its loss before the new one is told of its gain.
    window_pane_update_focus(lastwp);
    window_pane_update_focus(w->active);
  }

  tty_update_window_offset(w);
  records_services.redraw_window_whole(w);
  if (notify)
    window_fire_pane_changed(w, wp, lastwp);
  return 1;
}

// Has to run while wp is still in w->panes, because the last way of finding a successor goes by
// its position there.
void window_lost_pane(struct window *w, struct window_pane *wp) {
  log_debug("%s: @%u pane %%%u", __func__, w->id, wp->id);

  struct cmd_find_state *marked = records_services.marked_pane_state();
  if (wp == marked->wp)
    records_services.marked_pane_clear();
  if (wp == w->before_modal)
    w->before_modal = nullptr;
  if (wp == w->zoom_pane)
    w->zoom_pane = nullptr;
  // Done before the successor is chosen, so that front() below does not hand back wp itself.
  window_pane_stack_remove(w->last_panes, wp);

  if (wp == w->active) {
    // The successor is, in this order, the pane active before the modal one, the front of the
    // history, the previous pane in the list, the next one. With panes A, B, C and no history,
    // losing B gives A and losing A gives B.
    struct window_pane *next = nullptr;
    if (wp == w->modal) {
      if (w->before_modal != nullptr && window_has_pane(w, w->before_modal))
        next = w->before_modal;
      w->modal = nullptr;
      w->before_modal = nullptr;
    }
    if (next == nullptr && !w->last_panes.empty())
      next = w->last_panes.front();
    if (next == nullptr) {
      auto it = std::find(w->panes.begin(), w->panes.end(), wp);
      if (it != w->panes.end() && it != w->panes.begin())
        next = *(it - 1);
      else if (it != w->panes.end() && it + 1 != w->panes.end())
        next = *(it + 1);
    }
    w->active = next;
    // wp was the only pane left to choose from, so there is no new pane to report in an event or
    // to give the focus.
    if (next == nullptr) {
      records_services.scene_invalidate(w);
      return;
    }
    window_pane_stack_remove(w->last_panes, next);
    next->flags |= PANE_CHANGED;
    window_fire_pane_changed(w, next, wp);
    window_update_focus(w);
  } else if (wp == w->modal) {
    w->modal = nullptr;
    w->before_modal = nullptr;
  }
  records_services.scene_invalidate(w);
}

// Whether a pane looks different active and inactive: its two style cells, their dim values or
// what its palette makes of their colours differ.
static int window_pane_style_differs(struct window_pane *wp) {
  struct grid_cell defaults;
  tty_default_colours(&defaults, wp, nullptr);
  struct grid_cell *a = &wp->cached_style, *b = &wp->cached_active_style;
  if (!grid_cells_look_equal(a, b) || wp->cached_style_dim != wp->cached_active_style_dim)
    return 1;
  return colour_palette_get(&wp->palette, a->fg) != colour_palette_get(&wp->palette, b->fg) ||
         colour_palette_get(&wp->palette, a->bg) != colour_palette_get(&wp->palette, b->bg);
}

// Panes whose look depends on being active are redrawn; a floating pane about to become active
// comes to the top.
void window_redraw_active_switch(struct window *w, struct window_pane *wp) {
  if ((w->modal != nullptr && wp != w->modal) || wp == w->active)
    return;
  struct window_pane *panes[2] = {wp, w->active};
  for (struct window_pane *loop : panes) {
    if (loop != nullptr && window_pane_style_differs(loop))
      loop->flags |= PANE_REDRAW;
  }
  if (window_pane_is_floating(wp)) {
    auto &z = w->z_order;
    // The front of z_order is the top. The old entry goes first so that wp is not listed twice,
    // which would upset the walks over the z-order.
    auto it = std::find(z.begin(), z.end(), wp);
    if (it != z.end())
      z.erase(it);
    z.insert(z.begin(), wp);
    wp->flags |= PANE_REDRAW;
    records_services.scene_invalidate(w);
  }
}

// One client is enough: focused, attached to a session whose current window is w, and with no
// overlay drawn over it.
static int window_pane_has_focus(struct window_pane *wp) {
  struct window *w = wp->window;
  if (wp != w->active)
    return 0;
  struct client *c;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    struct session *s = c->session;
    if (s == nullptr || s->attached == 0 || !(c->flags & CLF_FOCUSED))
      continue;
    if (s->curw == nullptr || s->curw->window != w)
      continue;
    if (c->overlay_draw != nullptr)
      continue;
    return 1;
  }
  return 0;
}

// PANE_FOCUSED holds the state last reported, so repeated calls report a change once. The event
// fires on either change, while the escape sequence goes only to a program that turned focus
// reporting on and still has its bufferevent.
void window_pane_update_focus(struct window_pane *wp) {
  if (wp == nullptr || (wp->flags & PANE_EXITED))
    return;
  int focused = window_pane_has_focus(wp);
  if (focused && !(wp->flags & PANE_FOCUSED)) {
    log_debug("%s: %%%u focus in", __func__, wp->id);
    if ((wp->base.mode & MODE_FOCUSON) && wp->event != nullptr)
      bufferevent_write(wp->event, "\033[I", 3);
    records_services.fire_pane_event("pane-focus-in", wp);
    wp->flags |= PANE_FOCUSED;
  } else if (!focused && (wp->flags & PANE_FOCUSED)) {
    log_debug("%s: %%%u focus out", __func__, wp->id);
    if ((wp->base.mode & MODE_FOCUSON) && wp->event != nullptr)
      bufferevent_write(wp->event, "\033[O", 3);
    records_services.fire_pane_event("pane-focus-out", wp);
    wp->flags &= ~PANE_FOCUSED;
  } else
    log_debug("%s: %%%u focus unchanged", __func__, wp->id);
}

void window_update_focus(struct window *w) {
  if (w == nullptr)
    return;
  log_debug("%s: @%u", __func__, w->id);
  window_pane_update_focus(w->active);
}
