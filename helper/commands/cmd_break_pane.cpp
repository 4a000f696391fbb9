// break-pane: a pane leaves its window for a new window of its own (or, when it is the window's
// only tiled pane, the whole window moves), or with -W floats inside its own window.
#include <algorithm>
#include <cstdlib>

#include "helper/base/osdep.h"
#include "helper/base/utf8.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/session/layout.h"
#include "helper/session/names.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

#define BREAK_PANE_TEMPLATE "#{session_name}:#{window_index}.#{pane_index}"

static enum cmd_retval cmd_break_pane_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_break_pane_entry = {
    .name = "break-pane",
    .alias = "breakp",
    .args = {"abdPF:n:s:t:Wx:X:y:Y:", 0, 0, nullptr},
    .usage = "[-abdPW] [-F format] [-n window-name] [-s src-pane] [-t dst-window] [-x width] "
             "[-y height] [-X x-position] [-Y y-position]",
    .source = {'s', CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, CMD_FIND_WINDOW_INDEX},
    .flags = 0,
    .exec = cmd_break_pane_exec,
};

static enum cmd_retval cmd_break_pane_float(struct cmdq_item *item, struct args *args,
                                            struct window_pane *wp) {
  struct window *w = wp->window;
  if (window_pane_is_floating(wp)) {
    cmdq_error(item, "pane is already floating");
    return CMD_RETURN_ERROR;
  }
  if (w->flags & WINDOW_ZOOMED) {
    cmdq_error(item, "can't float a pane while window is zoomed");
    return CMD_RETURN_ERROR;
  }
  struct layout_cell *lc = wp->layout_cell;
  struct layout_geometry g = lc->floating;
  char *cause = nullptr;
  int lines = (int)options_get_number(wp->options, "pane-border-lines");
  if (layout_floating_args_parse(item, args, lines, w, &g, &cause) != 0) {
    cmdq_error(item, "failed to float pane: %s", cause);
    free(cause);
    return CMD_RETURN_ERROR;
  }
  lc->floating = g;
  layout_remove_tile(w, lc);
  layout_set_size(lc, g.sx, g.sy, g.xoff, g.yoff);
  lc->flags |= LAYOUT_CELL_FLOATING;
  auto &z = w->z_order;
  z.erase(std::find(z.begin(), z.end(), wp));
  z.insert(z.begin(), wp);
  if (!args_has(args, 'd'))
    window_set_active_pane(w, wp, 1);
  layout_fix_offsets(w);
  layout_fix_panes(w, nullptr);
  events_fire_window("window-layout-changed", w);
  server_redraw_window(w);
  return CMD_RETURN_NORMAL;
}

static void cmd_break_pane_print(struct cmdq_item *item, struct args *args, struct session *s,
                                 struct winlink *wl, struct window_pane *wp) {
  if (!args_has(args, 'P'))
    return;
  const char *tmp = args_get(args, 'F');
  if (tmp == nullptr)
    tmp = BREAK_PANE_TEMPLATE;
  char *cp = format_single(item, tmp, cmdq_get_client(item), s, wl, wp);
  cmdq_print(item, "%s", cp);
  free(cp);
}

static enum cmd_retval cmd_break_pane_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *current = cmdq_get_current(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct cmd_find_state *source = cmdq_get_source(item);
  struct client *tc = cmdq_get_target_client(item);
  struct winlink *wl = source->wl;
  struct session *src_s = source->s;
  struct session *dst_s = target->s;
  struct window_pane *wp = source->wp;
  struct window *w = wl->window;
  int idx = target->idx;

  if (w->modal == wp) {
    cmdq_error(item, "pane is modal");
    return CMD_RETURN_ERROR;
  }
  if (args_has(args, 'W'))
    return cmd_break_pane_float(item, args, wp);

  const char *name = args_get(args, 'n');
  if (name != nullptr && !utf8_isvalid(name)) {
    cmdq_error(item, "invalid window name: %s", name);
    return CMD_RETURN_ERROR;
  }
  int before = args_has(args, 'b');
  if (args_has(args, 'a') || before) {
    struct winlink *at = target->wl != nullptr ? target->wl : dst_s->curw;
    idx = winlink_shuffle_up(dst_s, at, before);
    if (idx == -1)
      return CMD_RETURN_ERROR;
  }
  server_unzoom_window(w);

  // The only tiled pane, or the only pane at all (a floating one): the window itself moves,
  // floating panes and all, as taking the pane out would leave a window without panes.
  if (window_count_panes(w, 0) == 1 || window_count_panes(w, 1) == 1) {
    char *cause = nullptr;
    if (server_link_window(src_s, wl, dst_s, idx, 0, !args_has(args, 'd'), &cause) != 0) {
      cmdq_error(item, "%s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
    if (name != nullptr) {
      window_set_name(w, name, 1);
      options_set_number(w->options, "automatic-rename", 0);
    }
    int old_idx = wl->idx;
    server_unlink_window(src_s, wl);
    struct winlink *new_wl = winlink_find_by_window(dst_s->windows, w);
    window_fire_pane_moved(wp, w, old_idx, w, new_wl != nullptr ? new_wl->idx : -1);
    cmd_break_pane_print(item, args, dst_s, new_wl, wp);
    return CMD_RETURN_NORMAL;
  }
  if (idx != -1 && winlink_find_by_index(dst_s->windows, idx) != nullptr) {
    cmdq_error(item, "index in use: %d", idx);
    return CMD_RETURN_ERROR;
  }

  int old_idx = wl->idx;
  window_lost_pane(w, wp);
  layout_close_pane(wp);
  w->panes.erase(std::find(w->panes.begin(), w->panes.end(), wp));
  w->z_order.erase(std::find(w->z_order.begin(), w->z_order.end(), wp));

  struct window *nw = window_create(w->sx, w->sy, w->xpixel, w->ypixel);
  nw->panes.push_back(wp);
  nw->z_order.push_back(wp);
  nw->active = wp;
  wp->window = nw;
  options_set_parent(wp->options, nw->options);
  wp->flags |= PANE_STYLECHANGED;
  nw->latest = tc;

  if (idx == -1)
    idx = -1 - (int)options_get_number(dst_s->options, "base-index");
  char *cause = nullptr;
  struct winlink *new_wl = session_attach(dst_s, nw, idx, &cause);
  free(cause);
  // Named once linked: the rename event's payload holds the window only for its own lifetime.
  if (name != nullptr) {
    char *cleaned = clean_name(name, 0);
    window_set_name(nw, cleaned, 1);
    free(cleaned);
    options_set_number(nw->options, "automatic-rename", 0);
  } else {
    char *dflt = default_window_name(nw);
    window_set_name(nw, dflt, 1);
    free(dflt);
  }
  layout_init(nw, wp);
  wp->flags |= PANE_CHANGED;
  events_fire_window("window-created", nw);
  window_fire_pane_moved(wp, w, old_idx, nw, new_wl != nullptr ? new_wl->idx : -1);
  if (!args_has(args, 'd') && new_wl != nullptr) {
    session_select(dst_s, new_wl->idx);
    cmd_find_from_session(current, dst_s, 0);
  }
  server_redraw_session(src_s);
  if (src_s != dst_s)
    server_redraw_session(dst_s);
  server_status_session_group(dst_s);
  recalculate_sizes();
  if (new_wl != nullptr)
    cmd_break_pane_print(item, args, dst_s, new_wl, wp);
  return CMD_RETURN_NORMAL;
}
