// Zoom: one pane filling the window, floating panes with the over-zoom flag kept above it.
#include <algorithm>
#include <event2/bufferevent.h>

#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/tty/client_record.h"
#include "helper/screen/input_keys.h"
#include "helper/session/layout.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"

// Makes one pane fill its window by parking the ordinary layout and building a temporary one.
// window_zoom moves the pane cells and the layout root into saved fields, and window_unzoom puts
// them back; each returns -1 without touching anything when the window is in the wrong state.
// window_push_zoom and window_pop_zoom bracket work that needs the ordinary layout: push unzooms
// and remembers what was zoomed, pop zooms again. The z_order list runs from the topmost pane to
// the bottom one, and zoomed floating panes are moved within it.
int window_zoom(struct window_pane *wp) {
  struct window *w = wp->window;
  if (w->flags & WINDOW_ZOOMED)
    return -1;
  if (w->panes.size() == 1)
    return -1;

  // An active floating pane with the over-zoom flag stays active over the zoomed pane.
  struct window_pane *active = w->active;
  int keep =
      active != nullptr && (active->flags & PANE_OVERZOOM) && window_pane_is_floating(active);
  if (active != wp && !keep)
    window_set_active_pane(w, wp, 1);

  wp->flags |= PANE_ZOOMED;
  // After this loop a null layout_cell means that the pane has no place in the zoomed layout;
  // window_zoomed_pane relies on it.
  for (struct window_pane *loop : w->panes) {
    loop->saved_layout_cell = loop->layout_cell;
    loop->layout_cell = nullptr;
  }
  w->saved_layout_root = w->layout_root;
  layout_init(w, wp);

  // Over-zoom floating panes stay where they were, above the zoomed pane.
  for (struct window_pane *loop : w->panes) {
    if (loop == wp || !(loop->flags & PANE_OVERZOOM))
      continue;
    // The live cell was cleared above, so only the saved one can still tell whether the pane
    // floated and where.
    struct layout_cell *saved = loop->saved_layout_cell;
    if (saved == nullptr || !(saved->flags & LAYOUT_CELL_FLOATING))
      continue;
    struct layout_geometry g = {saved->sx, saved->sy, saved->xoff, saved->yoff};
    struct layout_cell *lc = layout_floating_pane(w, wp, &g);
    lc->floating = saved->floating;
    layout_assign_pane(lc, loop, 0);
  }

  // A zoomed floating pane goes to the end of the list, the bottom, so that the over-zoom panes
  // lie above it.
  if (window_pane_is_floating_with_hidden(wp)) {
    auto &z = w->z_order;
    auto it = std::find(z.begin(), z.end(), wp);
    if (it != z.end())
      z.erase(it);
    z.push_back(wp);
  }

  w->flags |= WINDOW_ZOOMED;
  records_services.fire_window_event("window-zoomed", w);
  records_services.fire_window_event("window-layout-changed", w);
  records_services.scene_invalidate(w);
  return 0;
}

int window_unzoom(struct window *w, int notify) {
  if (!(w->flags & WINDOW_ZOOMED))
    return -1;

  // Found by its flag now, because the restoring loop below clears PANE_ZOOMED.
  struct window_pane *zoomed = nullptr;
  for (struct window_pane *wp : w->panes) {
    if (wp->flags & PANE_ZOOMED)
      zoomed = wp;
  }

  // Over-zoom panes moved while zoomed keep their new place.
  for (struct window_pane *wp : w->panes) {
    if (wp == zoomed || !(wp->flags & PANE_OVERZOOM))
      continue;
    struct layout_cell *lc = wp->layout_cell, *saved = wp->saved_layout_cell;
    if (lc == nullptr || saved == nullptr)
      continue;
    // The new geometry has to reach the saved cell before layout_free drops the live layout.
    layout_set_size(saved, lc->sx, lc->sy, lc->xoff, lc->yoff);
    saved->floating = lc->floating;
  }

  w->flags &= ~WINDOW_ZOOMED;
  layout_free(w, 0);
  w->layout_root = w->saved_layout_root;
  w->saved_layout_root = nullptr;
  for (struct window_pane *wp : w->panes) {
    wp->layout_cell = wp->saved_layout_cell;
    wp->saved_layout_cell = nullptr;
    wp->flags &= ~PANE_ZOOMED;
  }

  // Undoes the move to the bottom. With F1, T1, T2 in the list (F floating, T tiled), an inactive
  // F2 gives F1, F2, T1, T2; an active F2 goes first.
  if (zoomed != nullptr && window_pane_is_floating(zoomed)) {
    auto &z = w->z_order;
    auto it = std::find(z.begin(), z.end(), zoomed);
    if (it != z.end())
      z.erase(it);
    if (zoomed == w->active)
      z.insert(z.begin(), zoomed);
    else {
      // Directly above the highest tiled pane, or at the bottom without one.
      auto tiled = std::find_if(z.begin(), z.end(), [](struct window_pane *loop) {
        return !window_pane_is_floating(loop);
      });
      z.insert(tiled, zoomed);
    }
  }

  layout_fix_panes(w, nullptr);
  if (notify) {
    records_services.fire_window_event("window-unzoomed", w);
    records_services.fire_window_event("window-layout-changed", w);
  }
  records_services.scene_invalidate(w);
  return 0;
}

// Returns 1 if it unzoomed the window. A zero flag clears the memory, so the next pop does
// nothing; with always set, pop zooms the active pane even if the window was not zoomed here.
int window_push_zoom(struct window *w, int always, int flag) {
  log_debug("%s: @%u %d", __func__, w->id, flag && (w->flags & WINDOW_ZOOMED));
  if (flag && (always || (w->flags & WINDOW_ZOOMED)))
    w->flags |= WINDOW_WASZOOMED;
  else
    w->flags &= ~WINDOW_WASZOOMED;
  // Must come before window_unzoom: window_zoomed_pane returns null once WINDOW_ZOOMED is gone.
  w->zoom_pane = (w->flags & WINDOW_WASZOOMED) ? window_zoomed_pane(w) : nullptr;
  return window_unzoom(w, 1) == 0;
}

int window_pop_zoom(struct window *w) {
  log_debug("%s: @%u %d", __func__, w->id, !!(w->flags & WINDOW_WASZOOMED));
  if (!(w->flags & WINDOW_WASZOOMED))
    return 0;
  struct window_pane *remembered = w->zoom_pane;
  // The memory is cleared before the remaining checks, so one push is good for one pop at most.
  w->flags &= ~WINDOW_WASZOOMED;
  w->zoom_pane = nullptr;

  struct window_pane *wp = w->active;
  if (wp == nullptr)
    return 0;
  // An over-zoom pane that is active gives way to the remembered pane, which may have left the
  // window since the push; in that case the active pane is zoomed.
  if ((wp->flags & PANE_OVERZOOM) && window_pane_is_floating_with_hidden(wp)) {
    if (remembered != nullptr && window_has_pane(w, remembered))
      wp = remembered;
  }
  return window_zoom(wp) == 0;
}

struct window_pane *window_zoomed_pane(struct window *w) {
  if (!(w->flags & WINDOW_ZOOMED))
    return nullptr;
  // Over-zoom panes have cells in the zoomed layout too, so floating ones are skipped.
  for (auto it = w->z_order.rbegin(); it != w->z_order.rend(); ++it) {
    if ((*it)->layout_cell != nullptr && !window_pane_is_floating(*it))
      return *it;
  }
  return nullptr;
}

int window_active_pane_is_over_zoom(struct window *w) {
  return (w->flags & WINDOW_ZOOMED) && w->active != nullptr &&
         (w->active->flags & PANE_OVERZOOM) && window_pane_is_floating(w->active);
}
