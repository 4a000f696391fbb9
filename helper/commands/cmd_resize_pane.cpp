// resize-pane: a pane's size set (-x, -y) or changed (-U, -D, -L, -R), its zoom toggled (-Z), the
// rows below its cursor traded for history (-T), or mouse resizing started (-M). A tiled pane moves
// the borders it shares; a floating pane changes its own rectangle.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "helper/base/compat.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_resize_pane_mouse.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input_keys.h"
#include "helper/ipc/events.h"
#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/session/layout.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_resize_pane_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_resize_pane_entry = {
    .name = "resize-pane",
    .alias = "resizep",
    .args = {"D::L::MR::Tt:U::x:y:Z", 0, 1, nullptr},
    .usage = "[-MTZ] [-D lines] [-L columns] [-R columns] [-U lines] [-x width] [-y height] "
             "[-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_resize_pane_exec,
};

// The rows below the cursor go; as many lines of history come back at the top.
static void cmd_resize_pane_trim(struct window_pane *wp) {
  if (!wp->modes.empty())
    return;
  struct screen *s = &wp->base;
  unsigned int below = screen_size_y(s) - 1 - s->cy;
  if (below > screen_hsize(s))
    below = screen_hsize(s);
  if (below == 0)
    return;
  grid_remove_history(s->grid, below);
  s->cy += below;
  wp->flags |= PANE_REDRAW;
}

// The client's drag updates follow the mouse from now on, when the pane under it is one of the
// client's session; without a mouse event there is nothing to start.
static void cmd_resize_pane_mouse_start(struct cmdq_item *item) {
  struct window_pane *wp = cmd_find_mouse_client_pane(item);
  if (wp == nullptr)
    return;
  struct key_event *event = cmdq_get_event(item);
  struct client *c = cmdq_get_client(item);
  if (window_pane_is_floating(wp)) {
    window_set_active_pane(wp->window, wp, 1);
    c->tty.mouse_drag_update = cmd_resize_pane_mouse_update_floating;
  } else
    c->tty.mouse_drag_update = cmd_resize_pane_mouse_update_tiled;
  // The event that started the drag already moved the mouse off the border: applied now, or the
  // sizes would trail the mouse by one event and a fast first move would be lost.
  c->tty.mouse_drag_update(c, &event->m);
}

static int cmd_resize_pane_size(struct cmdq_item *item, struct args *args,
                                struct window_pane *wp, u_char flag) {
  struct window *w = wp->window;
  int width = flag == 'x';
  char *cause = nullptr;
  long long size = args_percentage(args, flag, 0, WINDOW_MAXIMUM, width ? w->sx : w->sy, &cause);
  if (cause != nullptr) {
    cmdq_error(item, "%s %s", width ? "width" : "height", cause);
    free(cause);
    return -1;
  }
  enum layout_type type = width ? LAYOUT_LEFTRIGHT : LAYOUT_TOPBOTTOM;
  if (!width) {
    // The pane's border status line is part of what the user sees as its height.
    int status = window_get_pane_status(w);
    if ((status == 1 && wp->yoff == 1) ||
        (status == 2 && wp->yoff + (int)wp->sy == (int)w->sy - 1))
      size++;
  }
  if (!window_pane_is_floating(wp)) {
    layout_resize_pane_to(wp, type, (unsigned int)size);
    return 0;
  }
  if (layout_resize_floating_pane_to(wp, type, (unsigned int)size, &cause) != 0) {
    cmdq_error(item, "size %s", cause);
    free(cause);
    return -1;
  }
  return 0;
}

static int cmd_resize_pane_adjust(struct cmdq_item *item, struct args *args,
                                  struct window_pane *wp, u_char flag) {
  const char *value = args_get(args, flag);
  if (value == nullptr)
    value = args_string(args, 0);
  long long adjust = 1;
  if (value != nullptr) {
    const char *errstr;
    adjust = strtonum(value, INT_MIN, INT_MAX, &errstr);
    if (errstr != nullptr) {
      cmdq_error(item, "adjustment %s", errstr);
      return -1;
    }
  }
  enum layout_type type = (flag == 'U' || flag == 'D') ? LAYOUT_TOPBOTTOM : LAYOUT_LEFTRIGHT;
  int towards_start = flag == 'U' || flag == 'L';
  if (!window_pane_is_floating(wp)) {
    // No border can move further than the largest window; the bound also keeps the change's
    // negation within an int.
    long long change = std::clamp(towards_start ? -adjust : adjust, -(long long)WINDOW_MAXIMUM,
                                  (long long)WINDOW_MAXIMUM);
    layout_resize_pane(wp, type, (int)change, 1);
    return 0;
  }
  char *cause = nullptr;
  if (layout_resize_floating_pane(wp, type, (int)adjust, towards_start, &cause) != 0) {
    cmdq_error(item, "adjustment %s", cause);
    free(cause);
    return -1;
  }
  return 0;
}

static enum cmd_retval cmd_resize_pane_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct window_pane *wp = target->wp;
  struct window *w = wp->window;

  if (args_has(args, 'T')) {
    cmd_resize_pane_trim(wp);
    return CMD_RETURN_NORMAL;
  }
  if (args_has(args, 'M')) {
    cmd_resize_pane_mouse_start(item);
    return CMD_RETURN_NORMAL;
  }
  if (args_has(args, 'Z')) {
    if (w->flags & WINDOW_ZOOMED)
      window_unzoom(w, 1);
    else
      window_zoom(wp);
    server_redraw_window(w);
    return CMD_RETURN_NORMAL;
  }

  if (!window_pane_is_floating(wp))
    server_unzoom_window(w);
  if (args_has(args, 'x') && cmd_resize_pane_size(item, args, wp, 'x') != 0)
    return CMD_RETURN_ERROR;
  if (args_has(args, 'y') && cmd_resize_pane_size(item, args, wp, 'y') != 0)
    return CMD_RETURN_ERROR;
  for (u_char flag : {'U', 'D', 'L', 'R'}) {
    if (args_has(args, flag) && cmd_resize_pane_adjust(item, args, wp, flag) != 0)
      return CMD_RETURN_ERROR;
  }

  if (wp->layout_cell != nullptr && wp->layout_cell->parent != nullptr)
    layout_fix_offsets(w);
  layout_fix_panes(w, nullptr);
  events_fire_window("window-layout-changed", w);
  server_redraw_window(w);
  return CMD_RETURN_NORMAL;
}
