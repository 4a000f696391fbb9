// resize-window: the target window gets a size of its own (window-size becomes "manual"), given
// outright (-x, -y), changed by an adjustment (-L, -R, -U, -D) or taken from the largest (-A) or
// smallest (-a) client showing it.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "helper/base/compat.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/options.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

static enum cmd_retval cmd_resize_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_resize_window_entry = {
    .name = "resize-window",
    .alias = "resizew",
    .args = {"aADLRt:Ux:y:", 0, 1, nullptr},
    .usage = "[-aADLRU] [-x width] [-y height] [-t target-window] [adjustment]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_resize_window_exec,
};

static enum cmd_retval cmd_resize_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct window *w = target->wl->window;
  struct session *s = target->s;
  char *cause = nullptr;

  unsigned int adjust = 1;
  if (args_count(args) != 0) {
    const char *errstr;
    adjust = (unsigned int)strtonum(args_string(args, 0), 1, INT_MAX, &errstr);
    if (errstr != nullptr) {
      cmdq_error(item, "adjustment %s", errstr);
      return CMD_RETURN_ERROR;
    }
  }

  unsigned int sx = w->sx, sy = w->sy, xpixel = 0, ypixel = 0;
  if (args_has(args, 'x')) {
    sx = (unsigned int)args_strtonum(args, 'x', 1, WINDOW_MAXIMUM, &cause);
    if (cause != nullptr) {
      cmdq_error(item, "width %s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
  }
  if (args_has(args, 'y')) {
    sy = (unsigned int)args_strtonum(args, 'y', 1, WINDOW_MAXIMUM, &cause);
    if (cause != nullptr) {
      cmdq_error(item, "height %s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
  }

  if (args_has(args, 'L')) {
    if (sx >= adjust)
      sx -= adjust;
  } else if (args_has(args, 'R'))
    sx += adjust;
  else if (args_has(args, 'U')) {
    if (sy >= adjust)
      sy -= adjust;
  } else if (args_has(args, 'D'))
    sy += adjust;

  if (args_has(args, 'A'))
    default_window_size(nullptr, s, w, &sx, &sy, &xpixel, &ypixel, WINDOW_SIZE_LARGEST);
  else if (args_has(args, 'a'))
    default_window_size(nullptr, s, w, &sx, &sy, &xpixel, &ypixel, WINDOW_SIZE_SMALLEST);

  // An adjustment may take a size past what any window can be, or to nothing.
  sx = std::clamp(sx, 1U, (unsigned int)WINDOW_MAXIMUM);
  sy = std::clamp(sy, 1U, (unsigned int)WINDOW_MAXIMUM);

  options_set_number(w->options, "window-size", WINDOW_SIZE_MANUAL);
  w->manual_sx = sx;
  w->manual_sy = sy;
  recalculate_size(w, 1);
  return CMD_RETURN_NORMAL;
}
