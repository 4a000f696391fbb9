// display-menu: builds a menu from its arguments (name, key, command triples and empty
// separators) and opens it on the target window at the position -x and -y name.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/menu.h"
#include "helper/status/status.h"
#include "helper/tty/tty.h"

static enum args_parse_type cmd_display_menu_args_parse(struct args *args, unsigned int idx,
                                                        char **cause);
static enum cmd_retval cmd_display_menu_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_display_menu_entry = {
    .name = "display-menu",
    .alias = "menu",
    .args = {"b:c:C:H:s:S:MOt:T:x:y:", 1, -1, cmd_display_menu_args_parse},
    .usage = "[-MO] [-b border-lines] [-c target-client] [-C starting-choice] "
             "[-H selected-style] [-s style] [-S border-style] [-t target-pane] [-T title] "
             "[-x position] [-y position] name [key] [command] ...",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_C,
    .exec = cmd_display_menu_exec,
};

// An empty name is a separator and takes one position; any other name takes three, the last of
// which may be a command block.
static enum args_parse_type cmd_display_menu_args_parse(struct args *args, unsigned int idx,
                                                        char **cause) {
  (void)cause;
  unsigned int i = 0;
  enum args_parse_type type = ARGS_PARSE_STRING;
  for (;;) {
    type = ARGS_PARSE_STRING;
    if (i == idx)
      break;
    const char *name = args_string(args, i);
    if (name == nullptr || *name == '\0') {
      i++;
      continue;
    }
    if (++i == idx)  // the key
      break;
    if (++i == idx) {  // the command
      type = ARGS_PARSE_COMMANDS_OR_STRING;
      break;
    }
    i++;
  }
  return type;
}

// -x or -y as a number: one letter names a placement variable, other text is a format.
static int cmd_display_menu_pos(struct format_tree *ft, const char *flag, const char *value,
                                const char *deflt, long *out) {
  const char *fmt = value != nullptr ? value : deflt;
  static const char letters[] = "CLMPRSW";
  static const char *const xnames[] = {"popup_centre_x",
                                       "popup_last_x",
                                       "popup_mouse_centre_x",
                                       "popup_pane_left",
                                       "popup_pane_right",
                                       nullptr,
                                       "popup_window_status_line_x"};
  static const char *const ynames[] = {"popup_centre_y",
                                       "popup_last_y",
                                       "popup_mouse_top",
                                       "popup_pane_bottom",
                                       nullptr,
                                       "popup_status_line_y",
                                       "popup_window_status_line_y"};
  char *owned = nullptr;
  if (fmt[0] != '\0' && fmt[1] == '\0') {
    const char *at = strchr(letters, fmt[0]);
    const char *var = nullptr;
    if (at != nullptr)
      var = (*flag == 'x' ? xnames : ynames)[at - letters];
    if (var != nullptr)
      fmt = owned = format_printf("#{%s}", var);
  }
  char *expanded = format_expand(ft, fmt);
  free(owned);
  errno = 0;
  char *end;
  long n = strtol(expanded, &end, 10);
  int ok = *expanded != '\0' && *end == '\0' && errno == 0;
  free(expanded);
  if (!ok)
    n = 0;
  *out = n;
  return ok;
}

static void cmd_display_menu_add_long(struct format_tree *ft, const char *key, long value) {
  format_add(ft, key, "%ld", value < 0 ? 0 : value);
}

// The status line holding the window's entry (a window range for its index) and the entry's
// first column; 0 when no status line shows it.
static int cmd_display_menu_status_entry(struct client *tc, struct winlink *wl,
                                         unsigned int *line, unsigned int *x) {
  if (wl == nullptr)
    return 0;
  unsigned int lines = status_line_size(tc);
  for (unsigned int i = 0; i < lines && i < STATUS_LINES_LIMIT; i++) {
    for (const struct style_range &sr : tc->status.entries[i].ranges) {
      if (sr.type == STYLE_RANGE_WINDOW && sr.argument == (unsigned int)wl->idx) {
        *line = i;
        *x = sr.start;
        return 1;
      }
    }
  }
  return 0;
}

// A menu's position in window coordinates from -x and -y, clamped to the window.
static void cmd_display_menu_get_menu_pos(struct client *tc, struct cmdq_item *item,
                                          struct args *args, unsigned int *px, unsigned int *py,
                                          unsigned int w, unsigned int h) {
  struct cmd_find_state *target = cmdq_get_target(item);
  struct session *s = target->s;
  struct window *win = target->wl->window;
  struct window_pane *wp = target->wp;
  struct key_event *event = cmdq_get_event(item);
  long ww = win->sx, wh = win->sy;
  long X = ww - (long)w < 0 ? 0 : ww - (long)w, Y = wh - (long)h < 0 ? 0 : wh - (long)h;

  struct format_tree *ft = format_create_defaults(item, tc, s, target->wl, wp);
  format_add(ft, "popup_width", "%u", w);
  format_add(ft, "popup_height", "%u", h);
  cmd_display_menu_add_long(ft, "popup_centre_x", (ww - 1) / 2 - (long)w / 2);
  long cy = (wh - 1) / 2 + (long)h / 2;
  cmd_display_menu_add_long(ft, "popup_centre_y", cy < wh ? cy : Y);
  format_add(ft, "popup_last_x", "%u", win->menu_last_x);
  format_add(ft, "popup_last_y", "%u", win->menu_last_y + h);
  if (wp != nullptr) {
    long top = wp->yoff + (long)h;
    cmd_display_menu_add_long(ft, "popup_pane_top", top < wh ? top : Y);
    cmd_display_menu_add_long(ft, "popup_pane_bottom", wp->yoff + (long)wp->sy);
    cmd_display_menu_add_long(ft, "popup_pane_left", wp->xoff);
    cmd_display_menu_add_long(ft, "popup_pane_right", wp->xoff + (long)wp->sx - (long)w);
  }
  if (s != nullptr && s->statusat != -1 && tc != nullptr && tc->session == s) {
    long line = s->statusat == 1 ? wh : (long)h;
    cmd_display_menu_add_long(ft, "popup_window_status_line_y", line);
    cmd_display_menu_add_long(ft, "popup_status_line_y", line);
    unsigned int entry_line, entry_x, vox = 0, voy, vsx, vsy;
    if (cmd_display_menu_status_entry(tc, target->wl, &entry_line, &entry_x)) {
      tty_window_offset(&tc->tty, &vox, &voy, &vsx, &vsy);
      format_add(ft, "popup_window_status_line_x", "%u", entry_x + vox);
    }
  }
  if (event != nullptr && event->m.valid) {
    long mx = (long)event->m.x + event->m.ox, my = (long)event->m.y + event->m.oy;
    if (s != nullptr && s->statusat == 0)
      my = my >= (long)s->statuslines ? my - (long)s->statuslines : (long)event->m.oy;
    cmd_display_menu_add_long(ft, "popup_mouse_x", mx);
    cmd_display_menu_add_long(ft, "popup_mouse_y", my);
    cmd_display_menu_add_long(ft, "popup_mouse_centre_x", mx - (long)w / 2);
    cmd_display_menu_add_long(ft, "popup_mouse_centre_y",
                              my - (long)h / 2 + (long)h < wh ? my - (long)h / 2 : Y);
    cmd_display_menu_add_long(ft, "popup_mouse_top", my + (long)h < wh ? my + (long)h : wh - 1);
    cmd_display_menu_add_long(ft, "popup_mouse_bottom", my - (long)h);
  }

  long n;
  const char *xarg = args_get(args, 'x');
  cmd_display_menu_pos(ft, "x", xarg, "C", &n);
  unsigned int x = n < 0 ? 0 : (n <= X ? (unsigned int)n : (unsigned int)X);
  log_debug("%s: -x: %s = %ld = %u (-w %u)", __func__, xarg != nullptr ? xarg : "C", n, x, w);
  const char *yarg = args_get(args, 'y');
  cmd_display_menu_pos(ft, "y", yarg, "C", &n);
  unsigned int y;
  if (n < (long)h)
    y = 0;
  else
    y = (unsigned int)(n - (long)h < Y ? n - (long)h : Y);
  log_debug("%s: -y: %s = %ld = %u (-h %u)", __func__, yarg != nullptr ? yarg : "C", n, y, h);
  format_free(ft);
  *px = x;
  *py = y;
}

// A popup's position in terminal coordinates from -x and -y; 0 when it does not fit.
int cmd_display_menu_get_popup_pos(struct client *tc, struct cmdq_item *item, struct args *args,
                                   unsigned int *px, unsigned int *py, unsigned int w,
                                   unsigned int h) {
  struct cmd_find_state *target = cmdq_get_target(item);
  struct session *s = target->s;
  struct window_pane *wp = target->wp;
  struct key_event *event = cmdq_get_event(item);
  long tw = tc->tty.sx, th = tc->tty.sy;
  if ((long)w > tw || (long)h > th)
    return 0;
  long lines = s != nullptr && s->statusat != -1 ? (long)s->statuslines : 0;
  long top = s != nullptr && s->statusat == 0 ? lines : 0;

  unsigned int vox = 0, voy = 0, vsx, vsy;
  if (s != nullptr && s->curw != nullptr)
    tty_window_offset(&tc->tty, &vox, &voy, &vsx, &vsy);
  struct format_tree *ft = format_create_defaults(item, tc, s, target->wl, wp);
  format_add(ft, "popup_width", "%u", w);
  format_add(ft, "popup_height", "%u", h);
  cmd_display_menu_add_long(ft, "popup_centre_x", (tw - 1) / 2 - (long)w / 2);
  long cy = (long)h / 2 + (th - 1) / 2;
  cmd_display_menu_add_long(ft, "popup_centre_y", cy < th ? cy : th - (long)h);
  if (target->wl != nullptr) {
    format_add(ft, "popup_last_x", "%u", target->wl->window->menu_last_x);
    format_add(ft, "popup_last_y", "%u", target->wl->window->menu_last_y + h);
  }
  if (wp != nullptr) {
    long pt = (long)h + top + wp->yoff - (long)voy;
    cmd_display_menu_add_long(ft, "popup_pane_top", pt >= 0 && pt < th ? pt : th - (long)h);
    cmd_display_menu_add_long(ft, "popup_pane_bottom",
                              top + wp->yoff + (long)wp->sy - (long)voy);
    cmd_display_menu_add_long(ft, "popup_pane_left", wp->xoff - (long)vox);
    cmd_display_menu_add_long(ft, "popup_pane_right",
                              wp->xoff + (long)wp->sx - (long)vox - (long)w);
  }
  if (lines != 0) {
    long line = s->statusat == 1 ? th - lines : lines + (long)h;
    cmd_display_menu_add_long(ft, "popup_status_line_y", line);
    unsigned int entry_line, entry_x;
    if (cmd_display_menu_status_entry(tc, target->wl, &entry_line, &entry_x)) {
      format_add(ft, "popup_window_status_line_x", "%u", entry_x);
      line = s->statusat == 1 ? th - lines + (long)entry_line : (long)h + (long)entry_line + 1;
    }
    cmd_display_menu_add_long(ft, "popup_window_status_line_y", line);
  }
  if (event != nullptr && event->m.valid) {
    long mx = event->m.x, my = event->m.y;
    cmd_display_menu_add_long(ft, "popup_mouse_x", mx);
    cmd_display_menu_add_long(ft, "popup_mouse_y", my);
    cmd_display_menu_add_long(ft, "popup_mouse_centre_x", mx - (long)w / 2);
    long mcy = my - (long)h / 2;
    cmd_display_menu_add_long(ft, "popup_mouse_centre_y",
                              mcy + (long)h < th ? mcy : th - (long)h);
    cmd_display_menu_add_long(ft, "popup_mouse_top", my + (long)h < th ? my + (long)h : th - 1);
    cmd_display_menu_add_long(ft, "popup_mouse_bottom", my - (long)h);
  }

  long n;
  const char *xarg = args_get(args, 'x');
  cmd_display_menu_pos(ft, "x", xarg, "C", &n);
  unsigned int x = n + (long)w < tw ? (unsigned int)(n < 0 ? 0 : n) : (unsigned int)(tw - w);
  log_debug("%s: -x: %s = %ld = %u (-w %u)", __func__, xarg != nullptr ? xarg : "C", n, x, w);
  const char *yarg = args_get(args, 'y');
  cmd_display_menu_pos(ft, "y", yarg, "C", &n);
  long yv = n - (long)h < 0 ? 0 : n - (long)h;
  unsigned int y = yv + (long)h >= th ? (unsigned int)(th - h) : (unsigned int)yv;
  log_debug("%s: -y: %s = %ld = %u (-h %u)", __func__, yarg != nullptr ? yarg : "C", n, y, h);
  format_free(ft);
  *px = x;
  *py = y;
  return 1;
}

static enum cmd_retval cmd_display_menu_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct key_event *event = cmdq_get_event(item);
  struct client *tc = cmdq_get_target_client(item);

  if (tc == nullptr || tc->session == nullptr || target->wl == nullptr)
    return CMD_RETURN_NORMAL;

  int starting_choice = 0;
  if (args_has(args, 'C')) {
    if (strcmp(args_get(args, 'C'), "-") == 0) {
      starting_choice = -1;
    } else {
      char *cause = nullptr;
      starting_choice = (int)args_strtonum(args, 'C', 0, UINT_MAX, &cause);
      if (cause != nullptr) {
        cmdq_error(item, "starting choice %s", cause);
        free(cause);
        return CMD_RETURN_ERROR;
      }
    }
  }

  char *title;
  if (args_has(args, 'T'))
    title = format_single(item, args_get(args, 'T'), tc, target->s, target->wl, target->wp);
  else
    title = xstrdup("");
  struct menu *menu = menu_create(title);
  free(title);

  unsigned int count = args_count(args);
  for (unsigned int i = 0; i != count; /* nothing */) {
    const char *name = args_string(args, i++);
    if (*name == '\0') {
      menu_add_item(menu, nullptr, item, tc, target);
      continue;
    }
    if (count - i < 2) {
      cmdq_error(item, "not enough arguments");
      menu_free(menu);
      return CMD_RETURN_ERROR;
    }
    const char *key = args_string(args, i++);
    struct menu_item menu_item;
    menu_item.name = name;
    menu_item.key = key_string_lookup_string(key);
    menu_item.command = args_string(args, i++);
    menu_add_item(menu, &menu_item, item, tc, target);
  }
  if (menu->count == 0) {
    menu_free(menu);
    return CMD_RETURN_NORMAL;
  }

  int lines = -1;
  if (args_has(args, 'b')) {
    const struct options_table_entry *oe = options_search("menu-border-lines");
    char *cause = nullptr;
    lines = options_find_choice(oe, args_get(args, 'b'), &cause);
    if (lines == -1) {
      cmdq_error(item, "menu-border-lines %s", cause);
      free(cause);
      menu_free(menu);
      return CMD_RETURN_ERROR;
    }
  }

  unsigned int px = 0, py = 0;
  cmd_display_menu_get_menu_pos(tc, item, args, &px, &py, menu->width + 4, menu->count + 2);

  int flags = 0;
  if (args_has(args, 'O'))
    flags |= MENU_STAYOPEN;
  if (!(event != nullptr && event->m.valid) && !args_has(args, 'M'))
    flags |= MENU_NOMOUSE;
  if (menu_display(menu, flags, starting_choice, item, px, py, tc, lines, args_get(args, 's'),
                   args_get(args, 'H'), args_get(args, 'S'), target, nullptr, nullptr) != 0) {
    cmdq_error(item, "invalid menu arguments");
    return CMD_RETURN_ERROR;
  }
  return CMD_RETURN_NORMAL;
}
