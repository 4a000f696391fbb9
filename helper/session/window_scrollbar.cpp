// Pane scrollbars: whether a pane has one, whether it shows, whether it is drawn over the content
// or takes columns of its own, and the timer that hides a modal or auto-hide scrollbar again.
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/format/options.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"

// Copies both options into the window, and the checks below read only these copies, so a changed
// option has no effect on them until this runs again.
void window_update_scrollbar_options(struct window *w) {
  w->pane_scrollbars = (int)options_get_number(w->options, "pane-scrollbars");
  w->pane_scrollbars_pos = (int)options_get_number(w->options, "pane-scrollbars-position");
}

// The alternate screen, or a zoomed window whose active pane's mode asks for no scrollbars.
static int window_pane_scrollbar_suppressed(struct window_pane *wp) {
  struct window *w = wp->window;
  if (wp->base.saved_grid != nullptr)
    return 1;
  // The active pane's front mode decides here for whichever pane was asked about, so wp itself
  // need not be in a mode.
  if (!(w->flags & WINDOW_ZOOMED) || w->active == nullptr || w->active->modes.empty())
    return 0;
  return (w->active->modes.front()->mode->flags & WINDOW_MODE_NO_SCROLLBAR_ZOOMED) != 0;
}

static int window_pane_in_scroll_mode(struct window_pane *wp) {
  int mode = window_pane_mode(wp);
  return mode == 1 || mode == 2;
}

// Tells whether the pane has a scrollbar at all, without looking at sb_shown: an auto-hide pane
// gives 1 even while its scrollbar is hidden.
int window_pane_show_scrollbar(struct window_pane *wp) {
  if (window_pane_scrollbar_suppressed(wp))
    return 0;
  switch (wp->window->pane_scrollbars) {
  case PANE_SCROLLBARS_MODAL:
    return window_pane_in_scroll_mode(wp);
  case PANE_SCROLLBARS_ALWAYS:
  case PANE_SCROLLBARS_AUTOHIDE:
    return 1;
  default:
    return 0;
  }
}

// Unlike window_pane_show_scrollbar, this also needs sb_shown for the modal and auto-hide kinds;
// an always-on scrollbar ignores that flag.
int window_pane_scrollbar_visible(struct window_pane *wp) {
  if (window_pane_scrollbar_suppressed(wp))
    return 0;
  switch (wp->window->pane_scrollbars) {
  case PANE_SCROLLBARS_MODAL:
    return window_pane_in_scroll_mode(wp) && wp->sb_shown;
  case PANE_SCROLLBARS_ALWAYS:
    return 1;
  case PANE_SCROLLBARS_AUTOHIDE:
    return wp->sb_shown;
  default:
    return 0;
  }
}

int window_pane_scrollbar_overlay(struct window_pane *wp) {
  if (window_pane_scrollbar_suppressed(wp))
    return 0;
  switch (wp->window->pane_scrollbars) {
  case PANE_SCROLLBARS_MODAL:
    return window_pane_in_scroll_mode(wp);
  case PANE_SCROLLBARS_AUTOHIDE:
    return 1;
  default:
    return 0;
  }
}

int window_pane_scrollbar_overlay_visible(struct window_pane *wp) {
  return window_pane_scrollbar_overlay(wp) && window_pane_scrollbar_visible(wp);
}

// Columns taken from the content: a width of 1 and a pad of 1 give 2. Only the always-on kind
// reserves any, and window_pane_scrollbar_overlay returns 0 for that kind, so a scrollbar never
// both overlays and reserves.
int window_pane_scrollbar_reserve(struct window_pane *wp) {
  if (window_pane_scrollbar_suppressed(wp))
    return 0;
  if (wp->window->pane_scrollbars != PANE_SCROLLBARS_ALWAYS)
    return 0;
  return wp->scrollbar_style.width + wp->scrollbar_style.pad;
}

void window_pane_scrollbar_redraw(struct window_pane *wp) {
  int option = wp->window->pane_scrollbars;
  if (window_pane_scrollbar_suppressed(wp) || option == PANE_SCROLLBARS_OFF)
    return;
  if (option == PANE_SCROLLBARS_MODAL && !window_pane_in_scroll_mode(wp))
    return;
  if (option != PANE_SCROLLBARS_ALWAYS && !wp->sb_shown)
    return;
  // Content under a scrollbar drawn over it must be painted again.
  if (window_pane_scrollbar_overlay_visible(wp))
    wp->flags |= PANE_REDRAW;
  else
    wp->flags |= PANE_REDRAWSCROLLBAR;
}

// The event may be passed to evtimer_del only after evtimer_assign has set it up, which
// sb_timer_set records.
static void window_pane_scrollbar_stop_timer(struct window_pane *wp) {
  if (wp->sb_timer_set)
    evtimer_del(&wp->sb_timer);
}

// Shown or hidden: the window is drawn again without or with the scrollbar over its panes.
static void window_pane_scrollbar_changed(struct window_pane *wp) {
  records_services.scene_invalidate(wp->window);
  wp->flags |= PANE_REDRAW;
  records_services.redraw_window_whole(wp->window);
}

void window_pane_scrollbar_show(struct window_pane *wp, int restart_timer) {
  int option = wp->window->pane_scrollbars;
  if (window_pane_scrollbar_suppressed(wp))
    return;
  if (option == PANE_SCROLLBARS_MODAL) {
    if (!window_pane_in_scroll_mode(wp))
      return;
  } else if (option != PANE_SCROLLBARS_AUTOHIDE)
    return;

  // The old state is kept so that only a change from hidden to shown redraws the window; repeated
  // calls merely push the hiding further off.
  int was_shown = wp->sb_shown;
  wp->sb_shown = 1;
  // With restart_timer 0 the old countdown is cancelled and none replaces it, so the scrollbar
  // stays until a later start or hide. sb_shown has to be set before the start below, which
  // returns early for a hidden scrollbar.
  window_pane_scrollbar_stop_timer(wp);
  if (restart_timer)
    window_pane_scrollbar_start_timer(wp);
  if (!was_shown)
    window_pane_scrollbar_changed(wp);
}

static void window_pane_scrollbar_timer(evutil_socket_t, short, void *data) {
  window_pane_scrollbar_hide(static_cast<struct window_pane *>(data));
}

void window_pane_scrollbar_start_timer(struct window_pane *wp) {
  int option = wp->window->pane_scrollbars;
  if (option != PANE_SCROLLBARS_MODAL && option != PANE_SCROLLBARS_AUTOHIDE)
    return;
  if (!wp->sb_shown)
    return;
  long long ms = options_get_number(wp->window->options, "pane-scrollbars-timeout");
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
  struct timeval tv = {(time_t)(ms / 1000), (suseconds_t)((ms % 1000) * 1000)};
  // Assigned once per pane, since libevent forbids assigning an event that is still pending. The
  // event holds the bare wp pointer, so it must not stay pending after the pane is freed.
  if (!wp->sb_timer_set) {
    struct event_base *base = osdep_event_base();
    if (base == nullptr)
      return;
    evtimer_assign(&wp->sb_timer, base, window_pane_scrollbar_timer, wp);
    wp->sb_timer_set = 1;
  }
  // Dropping any pending countdown first makes the full timeout run again from now.
  evtimer_del(&wp->sb_timer);
  evtimer_add(&wp->sb_timer, &tv);
}

void window_pane_scrollbar_hide(struct window_pane *wp) {
  if (wp->sb_timer_set)
    evtimer_del(&wp->sb_timer);
  // Hover is cleared even if the scrollbar is already hidden; only the redraw depends on sb_shown.
  wp->sb_hover = 0;
  if (!wp->sb_shown)
    return;
  wp->sb_shown = 0;
  window_pane_scrollbar_changed(wp);
}
