// refresh-client: redraws a client, pans its view around a window larger than its terminal, and
// takes a control client's pane states, subscriptions, sizes and colour reports.
#include <cstdlib>
#include <climits>
#include <cstring>

#include "helper/base/compat.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/monitor.h"
#include "helper/ipc/control.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_keys.h"

// Sizes a control client may give, for its terminal or one window: the window size limits.
#define REFRESH_CLIENT_SIZE_MINIMUM 1
#define REFRESH_CLIENT_SIZE_MAXIMUM WINDOW_MAXIMUM

static enum cmd_retval cmd_refresh_client_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_refresh_client_entry = {
    .name = "refresh-client",
    .alias = "refresh",
    .args = {"A:B:cC:Df:r:F:lLRSt:U", 0, 1, nullptr},
    .usage = "[-cDlLRSU] [-A pane:state] [-B name:what:format] [-C XxY] [-f flags] "
             "[-r pane:report] [-t target-client] [adjustment]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_T,
    .exec = cmd_refresh_client_exec,
};

static int cmd_refresh_client_size_ok(unsigned int x, unsigned int y) {
  return x >= REFRESH_CLIENT_SIZE_MINIMUM && x <= REFRESH_CLIENT_SIZE_MAXIMUM &&
         y >= REFRESH_CLIENT_SIZE_MINIMUM && y <= REFRESH_CLIENT_SIZE_MAXIMUM;
}

// Reads a whole value by a scanf pattern, so that trailing text does not pass as a size.
static int cmd_refresh_client_scan(const char *s, const char *fmt, unsigned int *a,
                                   unsigned int *b, unsigned int *c) {
  int end = -1;
  int n;
  if (c != nullptr)
    n = sscanf(s, fmt, a, b, c, &end);
  else if (b != nullptr)
    n = sscanf(s, fmt, a, b, &end);
  else
    n = sscanf(s, fmt, a, &end);
  if (end < 0 || s[end] != '\0')
    return 0;
  return n;
}

static enum cmd_retval cmd_refresh_client_control_size(struct cmdq_item *item,
                                                       struct client *tc, const char *size) {
  unsigned int w, x, y;
  if (cmd_refresh_client_scan(size, "@%u:%ux%u%n", &w, &x, &y) == 3) {
    if (!cmd_refresh_client_size_ok(x, y)) {
      cmdq_error(item, "size too small or too big");
      return CMD_RETURN_ERROR;
    }
    control_set_window_size(tc, w, x, y);
    tc->flags |= CLF_WINDOW_SIZES;
    recalculate_sizes_now(1);
    return CMD_RETURN_NORMAL;
  }
  if (cmd_refresh_client_scan(size, "@%u:%n", &w, nullptr, nullptr) == 1) {
    control_clear_window_size(tc, w);
    recalculate_sizes_now(1);
    return CMD_RETURN_NORMAL;
  }
  if (cmd_refresh_client_scan(size, "%u,%u%n", &x, &y, nullptr) != 2 &&
      cmd_refresh_client_scan(size, "%ux%u%n", &x, &y, nullptr) != 2) {
    cmdq_error(item, "bad size argument");
    return CMD_RETURN_ERROR;
  }
  if (!cmd_refresh_client_size_ok(x, y)) {
    cmdq_error(item, "size too small or too big");
    return CMD_RETURN_ERROR;
  }
  tty_set_size(&tc->tty, x, y, 0, 0);
  tc->flags |= CLF_CONTROL_SIZE;
  recalculate_sizes_now(1);
  return CMD_RETURN_NORMAL;
}

// "%<id>:<state>"; values that name no pane or have no state are passed over.
static void cmd_refresh_client_pane_state(struct client *tc, const char *value) {
  if (*value != '%')
    return;
  const char *colon = strchr(value, ':');
  if (colon == nullptr)
    return;
  char *id = xstrndup(value, colon - value);
  struct window_pane *wp = window_pane_find_by_id_str(id);
  free(id);
  if (wp == nullptr)
    return;
  const char *state = colon + 1;
  if (strcmp(state, "on") == 0)
    control_set_pane_on(tc, wp);
  else if (strcmp(state, "off") == 0)
    control_set_pane_off(tc, wp);
  else if (strcmp(state, "continue") == 0)
    control_continue_pane(tc, wp);
  else if (strcmp(state, "pause") == 0)
    control_pause_pane(tc, wp);
}

static void cmd_refresh_client_subscription(struct client *tc, const char *value) {
  char *name, *format;
  int kind, id;
  if (monitor_parse(value, &name, &kind, &id, &format) != 0) {
    control_remove_sub(tc, value);
    return;
  }
  control_add_sub(tc, name, kind, id, format);
  free(name);
  free(format);
}

// "%<id>:<report>": a colour reply that a control client read from its own terminal for a pane.
static void cmd_refresh_client_report(struct client *tc, const char *value) {
  if (*value != '%')
    return;
  const char *colon = strchr(value, ':');
  if (colon == nullptr)
    return;
  char *id = xstrndup(value, colon - value);
  struct window_pane *wp = window_pane_find_by_id_str(id);
  free(id);
  if (wp == nullptr)
    return;
  const char *report = colon + 1;
  size_t size;
  int fg = wp->control_fg, bg = wp->control_bg;
  if (tty_keys_colours(&tc->tty, report, strlen(report), &size, &fg, &bg) != 0)
    return;
  if (bg != wp->control_bg)
    wp->flags |= PANE_THEMECHANGED;
  wp->control_fg = fg;
  wp->control_bg = bg;
}

static enum cmd_retval cmd_refresh_client_pan(struct cmdq_item *item, struct client *tc) {
  struct args *args = cmd_get_args(cmdq_get_cmd(item));
  unsigned int adjust = 1;
  if (args_count(args) != 0) {
    const char *errstr;
    adjust = (unsigned int)strtonum(args_string(args, 0), 1, INT_MAX, &errstr);
    if (errstr != nullptr) {
      cmdq_error(item, "adjustment %s", errstr);
      return CMD_RETURN_ERROR;
    }
  }
  if (args_has(args, 'c')) {
    tc->pan_window = nullptr;
  } else if (tc->session != nullptr && tc->session->curw != nullptr) {
    struct window *w = tc->session->curw->window;
    if (tc->pan_window != w) {
      tc->pan_window = w;
      tc->pan_ox = tc->tty.oox;
      tc->pan_oy = tc->tty.ooy;
    }
    unsigned int vx = tc->tty.osx, vy = tc->tty.osy;
    if (args_has(args, 'L'))
      tc->pan_ox = tc->pan_ox > adjust ? tc->pan_ox - adjust : 0;
    else if (args_has(args, 'R')) {
      unsigned int most = w->sx > vx ? w->sx - vx : 0;
      tc->pan_ox = tc->pan_ox + adjust > most ? most : tc->pan_ox + adjust;
    } else if (args_has(args, 'U'))
      tc->pan_oy = tc->pan_oy > adjust ? tc->pan_oy - adjust : 0;
    else if (args_has(args, 'D')) {
      unsigned int most = w->sy > vy ? w->sy - vy : 0;
      tc->pan_oy = tc->pan_oy + adjust > most ? most : tc->pan_oy + adjust;
    }
  }
  tty_update_client_offset(tc);
  server_redraw_client(tc);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_refresh_client_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *tc = cmdq_get_target_client(item);
  if (tc == nullptr)
    return CMD_RETURN_NORMAL;

  if (args_has(args, 'c') || args_has(args, 'L') || args_has(args, 'R') || args_has(args, 'U') ||
      args_has(args, 'D'))
    return cmd_refresh_client_pan(item, tc);

  if (args_has(args, 'l')) {
    if (tc->flags & CLF_TERMINAL)
      tty_clipboard_query(&tc->tty);
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'F'))
    server_client_set_flags(tc, args_get(args, 'F'));
  if (args_has(args, 'f'))
    server_client_set_flags(tc, args_get(args, 'f'));
  if (args_has(args, 'r'))
    cmd_refresh_client_report(tc, args_get(args, 'r'));

  if (args_has(args, 'A') || args_has(args, 'B') || args_has(args, 'C')) {
    if (!(tc->flags & CLF_CONTROL)) {
      cmdq_error(item, "not a control client");
      return CMD_RETURN_ERROR;
    }
    struct args_value *av;
    if (args_has(args, 'A')) {
      for (av = args_first_value(args, 'A'); av != nullptr; av = args_next_value(av))
        cmd_refresh_client_pane_state(tc, av->string);
      return CMD_RETURN_NORMAL;
    }
    if (args_has(args, 'B')) {
      for (av = args_first_value(args, 'B'); av != nullptr; av = args_next_value(av))
        cmd_refresh_client_subscription(tc, av->string);
      return CMD_RETURN_NORMAL;
    }
    return cmd_refresh_client_control_size(item, tc, args_get(args, 'C'));
  }

  tc->flags |= CLF_STATUS_FORCE;
  if (args_has(args, 'S'))
    tc->flags |= CLF_REDRAW_STATUS;
  else
    server_redraw_client(tc);
  return CMD_RETURN_NORMAL;
}
