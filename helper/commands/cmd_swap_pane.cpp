// swap-pane and rotate-window: panes exchange their places (cells, sizes and offsets, and for two
// windows their windows), or every pane of a window moves one place along.
#include <algorithm>

#include "helper/base/colour.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/events.h"
#include "helper/format/options.h"
#include "helper/session/layout.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/window.h"
#include "helper/ipc/screen_redraw.h"

static enum cmd_retval cmd_swap_pane_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_rotate_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_swap_pane_entry = {
    .name = "swap-pane",
    .alias = "swapp",
    .args = {"dDs:t:UZ", 0, 0, nullptr},
    .usage = "[-dDUZ] [-s src-pane] [-t dst-pane]",
    .source = {'s', CMD_FIND_PANE, CMD_FIND_DEFAULT_MARKED},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_swap_pane_exec,
};

const struct cmd_entry cmd_rotate_window_entry = {
    .name = "rotate-window",
    .alias = "rotatew",
    .args = {"Dt:UZ", 0, 0, nullptr},
    .usage = "[-DUZ] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_rotate_window_exec,
};

// The tiled pane after (or before) wp in layout order, wrapping round.
static struct window_pane *cmd_swap_pane_tiled(struct window *w, struct window_pane *wp,
                                               int forward) {
  auto &panes = w->panes;
  size_t n = panes.size();
  size_t at = (size_t)(std::find(panes.begin(), panes.end(), wp) - panes.begin());
  for (size_t step = 1; step <= n; step++) {
    size_t i = forward ? (at + step) % n : (at + n - step) % n;
    if (!window_pane_is_floating(panes[i]))
      return panes[i];
  }
  return wp;
}

static void cmd_swap_pane_replace(std::vector<struct window_pane *> &list,
                                  struct window_pane *from, struct window_pane *to) {
  auto it = std::find(list.begin(), list.end(), from);
  if (it != list.end())
    *it = to;
}

static void cmd_swap_pane_take_cell(struct window_pane *wp, struct layout_cell *lc) {
  wp->layout_cell = lc;
  if (lc != nullptr)
    lc->wp = wp;
}

static void cmd_swap_pane_exchange(struct window_pane *src, struct window_pane *dst) {
  struct window *src_w = src->window, *dst_w = dst->window;

  // Places in the lists: within one window the two entries swap, across windows each pane takes
  // the other's entry.
  if (src_w == dst_w) {
    auto &p = src_w->panes;
    std::iter_swap(std::find(p.begin(), p.end(), src), std::find(p.begin(), p.end(), dst));
    auto &z = src_w->z_order;
    std::iter_swap(std::find(z.begin(), z.end(), src), std::find(z.begin(), z.end(), dst));
  } else {
    cmd_swap_pane_replace(src_w->panes, src, dst);
    cmd_swap_pane_replace(dst_w->panes, dst, src);
    cmd_swap_pane_replace(src_w->z_order, src, dst);
    cmd_swap_pane_replace(dst_w->z_order, dst, src);
  }

  struct layout_cell *src_lc = src->layout_cell;
  cmd_swap_pane_take_cell(src, dst->layout_cell);
  cmd_swap_pane_take_cell(dst, src_lc);
  std::swap(src->saved_layout_cell, dst->saved_layout_cell);

  src->window = dst_w;
  options_set_parent(src->options, dst_w->options);
  src->flags |= PANE_STYLECHANGED;
  dst->window = src_w;
  options_set_parent(dst->options, src_w->options);
  dst->flags |= PANE_STYLECHANGED;

  unsigned int sx = src->sx, sy = src->sy;
  int xoff = src->xoff, yoff = src->yoff;
  src->xoff = dst->xoff;
  src->yoff = dst->yoff;
  window_pane_resize(src, dst->sx, dst->sy);
  dst->xoff = xoff;
  dst->yoff = yoff;
  window_pane_resize(dst, sx, sy);
}

static enum cmd_retval cmd_swap_pane_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *source = cmdq_get_source(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct window *dst_w = target->wl->window;
  struct window_pane *dst_wp = target->wp;
  struct window *src_w = source->wl->window;
  struct window_pane *src_wp = source->wp;

  if (dst_w->modal == dst_wp || src_w->modal == src_wp) {
    cmdq_error(item, "pane is modal");
    return CMD_RETURN_ERROR;
  }
  window_push_zoom(dst_w, 0, args_has(args, 'Z'));

  if (args_has(args, 'D') || args_has(args, 'U')) {
    if (window_pane_is_floating(dst_wp)) {
      window_pop_zoom(dst_w);
      cmdq_error(item, args_has(args, 'D') ? "cannot swap down on floating pane"
                                           : "cannot swap up on floating pane");
      return CMD_RETURN_ERROR;
    }
    src_w = dst_w;
    src_wp = cmd_swap_pane_tiled(dst_w, dst_wp, args_has(args, 'D'));
  }
  if (src_w != dst_w)
    window_push_zoom(src_w, 0, args_has(args, 'Z'));

  if (src_wp != dst_wp) {
    cmd_swap_pane_exchange(src_wp, dst_wp);
    if (!args_has(args, 'd')) {
      if (src_w != dst_w) {
        window_set_active_pane(src_w, dst_wp, 1);
        window_set_active_pane(dst_w, src_wp, 1);
      } else
        window_set_active_pane(src_w, dst_wp, 1);
    } else {
      // Decided before either change, so that within one window the mark is not passed back.
      int src_active = src_w->active == src_wp, dst_active = dst_w->active == dst_wp;
      if (src_active)
        window_set_active_pane(src_w, dst_wp, 1);
      if (dst_active)
        window_set_active_pane(dst_w, src_wp, 1);
    }
    if (src_w != dst_w) {
      window_pane_stack_remove(src_w->last_panes, src_wp);
      window_pane_stack_remove(dst_w->last_panes, dst_wp);
      colour_palette_from_option(&src_wp->palette, src_wp->options);
      colour_palette_from_option(&dst_wp->palette, dst_wp->options);
      redraw_invalidate_scene(src_w);
      redraw_invalidate_scene(dst_w);
      window_fire_pane_moved(src_wp, src_w, -1, dst_w, -1);
      window_fire_pane_moved(dst_wp, dst_w, -1, src_w, -1);
      events_fire_window("window-layout-changed", src_w);
      events_fire_window("window-layout-changed", dst_w);
    } else {
      redraw_invalidate_scene(src_w);
      events_fire_window("window-layout-changed", src_w);
    }
    server_redraw_window(src_w);
    server_redraw_window(dst_w);
  }

  window_pop_zoom(src_w);
  if (src_w != dst_w)
    window_pop_zoom(dst_w);
  return CMD_RETURN_NORMAL;
}

struct cmd_rotate_place {
  struct layout_cell *lc;
  unsigned int sx, sy;
  int xoff, yoff;
};

static struct cmd_rotate_place cmd_rotate_take(struct window_pane *wp) {
  return {wp->layout_cell, wp->sx, wp->sy, wp->xoff, wp->yoff};
}

static void cmd_rotate_give(struct window_pane *wp, const struct cmd_rotate_place &p) {
  cmd_swap_pane_take_cell(wp, p.lc);
  wp->xoff = p.xoff;
  wp->yoff = p.yoff;
  window_pane_resize(wp, p.sx, p.sy);
}

static enum cmd_retval cmd_rotate_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *current = cmdq_get_current(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct winlink *wl = target->wl;
  struct window *w = wl->window;
  auto &panes = w->panes;

  window_push_zoom(w, 0, args_has(args, 'Z'));
  if (panes.size() > 1) {
    std::vector<struct cmd_rotate_place> places;
    for (struct window_pane *wp : panes)
      places.push_back(cmd_rotate_take(wp));
    size_t n = panes.size();
    struct window_pane *old_active = w->active;
    if (args_has(args, 'D')) {
      // The last pane goes to the front and every pane takes the place of the one after it.
      std::rotate(panes.begin(), panes.end() - 1, panes.end());
      for (size_t i = 0; i < n; i++)
        cmd_rotate_give(panes[i], places[i]);
      auto it = std::find(panes.begin(), panes.end(), old_active);
      struct window_pane *wp = it == panes.begin() ? panes.back() : *(it - 1);
      window_set_active_pane(w, wp, 1);
    } else {
      // The first pane goes to the end and every pane takes the place of the one before it.
      std::rotate(panes.begin(), panes.begin() + 1, panes.end());
      for (size_t i = 0; i < n; i++)
        cmd_rotate_give(panes[i], places[i]);
      auto it = std::find(panes.begin(), panes.end(), old_active);
      struct window_pane *wp = it + 1 == panes.end() ? panes.front() : *(it + 1);
      window_set_active_pane(w, wp, 1);
    }
    cmd_find_from_winlink_pane(current, wl, w->active, 0);
    layout_fix_panes(w, nullptr);
  }
  window_pop_zoom(w);
  redraw_invalidate_scene(w);
  server_redraw_window(w);
  return CMD_RETURN_NORMAL;
}
