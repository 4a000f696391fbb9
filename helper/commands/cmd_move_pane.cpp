// join-pane and move-pane: a pane moves beside another (in the same or another window), a
// floating pane is tiled again, and move-pane places and stacks floating panes.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_resize_pane_mouse.h"
#include "helper/ipc/events.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input_keys.h"
#include "helper/session/layout.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"
#include "helper/ipc/screen_redraw.h"

// pane-border-lines "none": a floating pane then has no border around it.
#define CMD_MOVE_PANE_LINES_NONE 6
// The largest -z place.
#define CMD_MOVE_PANE_Z_MAXIMUM 4294967295LL

static enum cmd_retval cmd_join_pane_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_join_pane_entry = {
    .name = "join-pane",
    .alias = "joinp",
    .args = {"bdfhvp:l:s:t:", 0, 0, nullptr},
    .usage = "[-bdfhv] [-l size] [-s src-pane] [-t dst-pane]",
    .source = {'s', CMD_FIND_PANE, CMD_FIND_DEFAULT_MARKED},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_join_pane_exec,
};

const struct cmd_entry cmd_move_pane_entry = {
    .name = "move-pane",
    .alias = "movep",
    .args = {"bdD::fhMvl:L::P:R::s:t:U::X:Y:z:", 0, 0, nullptr},
    .usage = "[-bdfhMv] [-D lines] [-l size] [-L columns] [-P position] [-R columns] "
             "[-s src-pane] [-t dst-pane] [-U lines] [-X x-position] [-Y y-position] "
             "[-z z-index]",
    .source = {'s', CMD_FIND_PANE, CMD_FIND_DEFAULT_MARKED},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_join_pane_exec,
};

static int cmd_move_pane_border(struct window_pane *wp) {
  return window_pane_get_pane_lines(wp) == CMD_MOVE_PANE_LINES_NONE ? 0 : 1;
}

static void cmd_move_pane_changed(struct window *w) {
  redraw_invalidate_scene(w);
  events_fire_window("window-layout-changed", w);
  server_redraw_window(w);
}

// Where a position word puts the pane; false for a word that is not a position.
static int cmd_move_pane_position(const char *word, struct window_pane *wp, int *x, int *y) {
  struct window *w = wp->window;
  long long W = w->sx, H = w->sy, pw = wp->layout_cell->sx, ph = wp->layout_cell->sy;
  long long B = cmd_move_pane_border(wp);
  long long left = B, centre_x = (W - pw) / 2, right = W - pw - B;
  long long top = B, centre_y = (H - ph) / 2, bottom = H - ph - B;
  static const struct {
    const char *names[2];
    int column;  // 0 left, 1 centre, 2 right, 3 a quarter in, 4 three quarters in
    int row;
  } table[] = {
      {{"top-left", nullptr}, 0, 0},
      {{"top-centre", "top-center"}, 1, 0},
      {{"top-right", nullptr}, 2, 0},
      {{"centre-left", "center-left"}, 0, 1},
      {{"centre", "center"}, 1, 1},
      {{"centre-right", "center-right"}, 2, 1},
      {{"bottom-left", nullptr}, 0, 2},
      {{"bottom-centre", "bottom-center"}, 1, 2},
      {{"bottom-right", nullptr}, 2, 2},
      {{"top-left-centre", "top-left-center"}, 3, 3},
      {{"top-right-centre", "top-right-center"}, 4, 3},
      {{"bottom-left-centre", "bottom-left-center"}, 3, 4},
      {{"bottom-right-centre", "bottom-right-center"}, 4, 4},
  };
  for (const auto &e : table) {
    if (strcmp(word, e.names[0]) != 0 && (e.names[1] == nullptr || strcmp(word, e.names[1]) != 0))
      continue;
    long long columns[] = {left, centre_x, right, W / 4 - pw / 2, 3 * W / 4 - pw / 2};
    long long rows[] = {top, centre_y, bottom, H / 4 - ph / 2, 3 * H / 4 - ph / 2};
    *x = (int)columns[e.column];
    *y = (int)rows[e.row];
    return 1;
  }
  return 0;
}

static int cmd_move_pane_shown(struct window_pane *wp) {
  return wp->layout_cell != nullptr;
}

// Moves wp in the z-order by a word; false for a word that is not a z-order move.
static int cmd_move_pane_stack(const char *word, struct window_pane *wp) {
  auto &z = wp->window->z_order;
  int forward = strcmp(word, "forward") == 0, forward_loop = strcmp(word, "forward-loop") == 0;
  int backward = strcmp(word, "backward") == 0, backward_loop = strcmp(word, "backward-loop") == 0;
  int front = strcmp(word, "front") == 0, back = strcmp(word, "back") == 0;
  if (!forward && !forward_loop && !backward && !backward_loop && !front && !back)
    return 0;

  size_t at = (size_t)(std::find(z.begin(), z.end(), wp) - z.begin());
  // Neighbours that are shown, above and below.
  long above = -1, below = -1;
  for (long i = (long)at - 1; i >= 0; i--) {
    if (cmd_move_pane_shown(z[(size_t)i])) {
      above = i;
      break;
    }
  }
  for (size_t i = at + 1; i < z.size(); i++) {
    if (cmd_move_pane_shown(z[i])) {
      below = (long)i;
      break;
    }
  }
  int below_floats = below != -1 && window_pane_is_floating(z[(size_t)below]);

  if ((forward_loop && above == -1) || back) {
    z.erase(z.begin() + (long)at);
    auto tiled = std::find_if(z.begin(), z.end(),
                              [](struct window_pane *p) { return !window_pane_is_floating(p); });
    z.insert(tiled, wp);
  } else if (front || (backward_loop && !below_floats)) {
    z.erase(z.begin() + (long)at);
    z.insert(z.begin(), wp);
  } else if ((forward || forward_loop) && above != -1) {
    z.erase(z.begin() + (long)at);
    z.insert(z.begin() + above, wp);
  } else if ((backward || backward_loop) && below_floats) {
    struct window_pane *other = z[(size_t)below];
    z.erase(z.begin() + (long)at);
    z.insert(std::find(z.begin(), z.end(), other) + 1, wp);
  }
  return 1;
}

// Place n among the shown floating panes from the top, never below a tiled pane.
static void cmd_move_pane_zindex(struct window_pane *wp, long long n) {
  auto &z = wp->window->z_order;
  z.erase(std::find(z.begin(), z.end(), wp));
  long long seen = 0;
  auto it = z.begin();
  for (; it != z.end(); ++it) {
    if (!window_pane_is_floating(*it))
      break;
    if (!cmd_move_pane_shown(*it))
      continue;
    if (seen++ == n)
      break;
  }
  z.insert(it, wp);
}

static enum cmd_retval cmd_move_pane_float(struct cmdq_item *item, struct args *args,
                                           struct window_pane *wp) {
  struct window *w = wp->window;
  if (!window_pane_is_floating(wp) || wp->layout_cell == nullptr) {
    cmdq_error(item, "pane is not floating");
    return CMD_RETURN_ERROR;
  }
  struct layout_cell *lc = wp->layout_cell;

  if (args_has(args, 'P')) {
    const char *word = args_get(args, 'P');
    int x, y;
    if (cmd_move_pane_position(word, wp, &x, &y)) {
      layout_set_size(lc, lc->sx, lc->sy, x, y);
      layout_fix_panes(w, nullptr);
    } else if (!cmd_move_pane_stack(word, wp)) {
      cmdq_error(item, "unknown position: %s", word);
      return CMD_RETURN_ERROR;
    }
    cmd_move_pane_changed(w);
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'z')) {
    char *cause = nullptr;
    long long n = args_strtonum(args, 'z', 0, CMD_MOVE_PANE_Z_MAXIMUM, &cause);
    if (cause != nullptr) {
      cmdq_error(item, "z-index %s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
    cmd_move_pane_zindex(wp, n);
    cmd_move_pane_changed(w);
    return CMD_RETURN_NORMAL;
  }

  // Offsets: -X and -Y set them, then -U, -D, -L and -R move them. All are checked first.
  long long B = cmd_move_pane_border(wp);
  long long x = lc->xoff, y = lc->yoff;
  struct {
    u_char flag;
    long long base;
    long long *out;
  } positions[] = {{'X', w->sx, &x}, {'Y', w->sy, &y}};
  for (auto &p : positions) {
    if (!args_has(args, p.flag))
      continue;
    char *cause = nullptr;
    long long value = args_percentage_and_expand(args, p.flag, -p.base, p.base, p.base, item,
                                                 &cause);
    if (cause != nullptr) {
      cmdq_error(item, "position %s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
    *p.out = value + B;
  }
  struct {
    u_char flag;
    int sign;
    long long *out;
  } moves[] = {{'U', -1, &y}, {'D', 1, &y}, {'L', -1, &x}, {'R', 1, &x}};
  for (auto &m : moves) {
    if (!args_has(args, m.flag))
      continue;
    long long by = 1;
    const char *value = args_get(args, m.flag);
    if (value != nullptr) {
      const char *errstr;
      by = strtonum(value, INT_MIN, INT_MAX, &errstr);
      if (errstr != nullptr) {
        cmdq_error(item, "offset %s", errstr);
        return CMD_RETURN_ERROR;
      }
    }
    *m.out += m.sign * by;
  }
  // Offsets stay within what a cell can hold.
  x = std::clamp(x, (long long)-WINDOW_MAXIMUM, (long long)WINDOW_MAXIMUM);
  y = std::clamp(y, (long long)-WINDOW_MAXIMUM, (long long)WINDOW_MAXIMUM);
  if (x != lc->xoff || y != lc->yoff) {
    layout_set_size(lc, lc->sx, lc->sy, (int)x, (int)y);
    layout_fix_panes(w, nullptr);
    events_fire_window("window-layout-changed", w);
    server_redraw_window(w);
  }
  return CMD_RETURN_NORMAL;
}

// The client's drag updates move the floating pane under the mouse from now on, when it is one of
// the client's session; anything else starts nothing.
static void cmd_move_pane_mouse_start(struct cmdq_item *item) {
  struct window_pane *wp = cmd_find_mouse_client_pane(item);
  if (wp == nullptr || !window_pane_is_floating(wp))
    return;
  struct key_event *event = cmdq_get_event(item);
  struct client *c = cmdq_get_client(item);
  window_set_active_pane(wp->window, wp, 1);
  c->tty.mouse_drag_update = cmd_move_pane_mouse_update;
  // The event that started the drag has already moved the mouse: applied now, so that the pane
  // keeps up with it.
  cmd_move_pane_mouse_update(c, &event->m);
}

// The same floating pane as source and target: it is tiled again.
static enum cmd_retval cmd_join_pane_tile(struct cmdq_item *item, struct args *args,
                                          struct window_pane *wp) {
  struct window *w = wp->window;
  if (!window_pane_is_floating(wp)) {
    cmdq_error(item, "source and target panes must be different");
    return CMD_RETURN_ERROR;
  }
  if (w->flags & WINDOW_ZOOMED) {
    cmdq_error(item, "can't tile a pane while window is zoomed");
    return CMD_RETURN_ERROR;
  }
  struct layout_cell *lc = wp->layout_cell;
  struct layout_geometry saved = lc->floating;
  lc->floating = {lc->sx, lc->sy, lc->xoff, lc->yoff};
  if (layout_insert_tile(w, lc) != 0) {
    lc->floating = saved;
    cmdq_error(item, "no space for a new pane");
    return CMD_RETURN_ERROR;
  }
  lc->flags &= ~LAYOUT_CELL_FLOATING;
  auto &z = w->z_order;
  z.erase(std::find(z.begin(), z.end(), wp));
  z.push_back(wp);
  if (!args_has(args, 'd'))
    window_set_active_pane(w, wp, 1);
  layout_fix_offsets(w);
  layout_fix_panes(w, nullptr);
  cmd_move_pane_changed(w);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_join_pane_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *current = cmdq_get_current(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct cmd_find_state *source = cmdq_get_source(item);
  int move = self->entry == &cmd_move_pane_entry;

  if (move && args_has(args, 'M')) {
    cmd_move_pane_mouse_start(item);
    return CMD_RETURN_NORMAL;
  }
  if (move) {
    const char flags[] = "PzXYUDLR";
    for (const char *f = flags; *f != '\0'; f++) {
      if (args_has(args, (u_char)*f))
        return cmd_move_pane_float(item, args, target->wp);
    }
  }

  struct session *dst_s = target->s;
  struct winlink *dst_wl = target->wl;
  struct window *dst_w = dst_wl->window;
  struct window_pane *dst_wp = target->wp;
  struct winlink *src_wl = source->wl;
  struct window *src_w = src_wl->window;
  struct window_pane *src_wp = source->wp;
  if (src_w->modal == src_wp || dst_w->modal == dst_wp) {
    cmdq_error(item, "pane is modal");
    return CMD_RETURN_ERROR;
  }
  server_unzoom_window(dst_w);
  server_unzoom_window(src_w);

  if (src_wp == dst_wp)
    return cmd_join_pane_tile(item, args, src_wp);

  int flags = 0;
  if (args_has(args, 'h'))
    flags |= SPAWN_HORIZONTAL;
  if (args_has(args, 'b'))
    flags |= SPAWN_BEFORE;
  if (args_has(args, 'f'))
    flags |= SPAWN_FULLSIZE;
  char *cause = nullptr;
  struct layout_cell *lc = layout_get_tiled_cell(item, args, dst_w, dst_wp, flags, &cause);
  if (lc == nullptr) {
    cmdq_error(item, "size or position %s", cause != nullptr ? cause : "");
    free(cause);
    return CMD_RETURN_ERROR;
  }

  int src_idx = src_wl->idx, dst_idx = dst_wl->idx;
  layout_close_pane(src_wp);
  if (src_w != dst_w)
    window_lost_pane(src_w, src_wp);
  src_w->panes.erase(std::find(src_w->panes.begin(), src_w->panes.end(), src_wp));
  src_w->z_order.erase(std::find(src_w->z_order.begin(), src_w->z_order.end(), src_wp));

  src_wp->window = dst_w;
  options_set_parent(src_wp->options, dst_w->options);
  src_wp->flags |= PANE_STYLECHANGED;
  auto at = std::find(dst_w->panes.begin(), dst_w->panes.end(), dst_wp);
  dst_w->panes.insert(args_has(args, 'b') ? at : at + 1, src_wp);
  auto zat = std::find(dst_w->z_order.begin(), dst_w->z_order.end(), dst_wp);
  dst_w->z_order.insert(args_has(args, 'b') ? zat : zat + 1, src_wp);
  layout_assign_pane(lc, src_wp, 0);
  colour_palette_from_option(&src_wp->palette, src_wp->options);

  recalculate_sizes();
  server_redraw_window(src_w);
  server_redraw_window(dst_w);
  if (!args_has(args, 'd')) {
    window_set_active_pane(dst_w, src_wp, 1);
    session_select(dst_s, dst_idx);
    cmd_find_from_session(current, dst_s, 0);
    server_redraw_session(dst_s);
  } else
    server_status_session(dst_s);

  window_fire_pane_moved(src_wp, src_w, src_idx, dst_w, dst_idx);
  if (window_count_panes(src_w, 0) == 0)
    server_kill_window(src_w, 1);
  else
    events_fire_window("window-layout-changed", src_w);
  events_fire_window("window-layout-changed", dst_w);
  return CMD_RETURN_NORMAL;
}
