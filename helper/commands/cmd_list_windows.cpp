// list-windows and list-panes: one line per winlink or pane from a format, optionally filtered;
// with -a across every session, with -s (panes) across the target session.
#include <cstdlib>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/format/format.h"
#include "helper/session/session.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"

// Both handlers validate the sort options, then pick a scope and, if -F is absent, the default
// format that suits it: the wider the scope, the more of the session and window is named at the
// start of the line. Windows are fetched as one sorted array, whereas panes are fetched and sorted
// window by window. Both end in one helper that applies the filter and prints, while the format
// tree stays owned by the caller. The sort option parser is not static and serves other list
// commands as well.
#define LIST_WINDOWS_TEMPLATE                                                             \
  "#{window_index}: #{window_name}#{window_raw_flags} (#{window_panes} panes) "            \
  "[#{window_width}x#{window_height}] [layout #{window_layout}] #{window_id}"              \
  "#{?window_active, (active),}"
#define LIST_WINDOWS_WITH_SESSION_TEMPLATE                                                \
  "#{session_name}:#{window_index}: #{window_name}#{window_raw_flags} "                    \
  "(#{window_panes} panes) [#{window_width}x#{window_height}] "

// The three pane formats differ only in their prefix and join this body by string literal
// concatenation. The "#," sequences are commas escaped so that they do not end the conditional's
// branch.
#define LIST_PANES_BODY                                                                   \
  "[#{pane_width}x#{pane_height}#{?pane_floating_flag, #{pane_x}#,#{pane_y}#,#{pane_z}}] " \
  "[history #{history_size}/#{history_limit}, #{history_bytes} bytes] #{pane_id}"         \
  "#{?pane_active, (active),}#{?pane_dead, (dead),}"
#define LIST_PANES_TEMPLATE "#{pane_index}: " LIST_PANES_BODY
#define LIST_PANES_WITH_WINDOW_TEMPLATE "#{window_index}.#{pane_index}: " LIST_PANES_BODY
// For pane 2 of window 3 in session "main" the line starts "main:3.2: "; the window form starts
// "3.2: " and the plain form "2: ".
#define LIST_PANES_WITH_SESSION_TEMPLATE \
  "#{session_name}:#{window_index}.#{pane_index}: " LIST_PANES_BODY

static enum cmd_retval cmd_list_windows_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_list_panes_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_list_windows_entry = {
    .name = "list-windows",
    .alias = "lsw",
    .args = {"aF:f:O:rt:", 0, 0, nullptr},
    .usage = "[-ar] [-F format] [-f filter] [-O order][-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_list_windows_exec,
};

const struct cmd_entry cmd_list_panes_entry = {
    .name = "list-panes",
    .alias = "lsp",
    .args = {"aF:f:O:rst:", 0, 0, nullptr},
    .usage = "[-asr] [-F format] [-f filter] [-O order][-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_list_panes_exec,
};

// Expands the filter and the format for one object and prints the line when it passes.
static void cmd_list_print(struct cmdq_item *item, struct format_tree *ft, const char *filter,
                           const char *fmt) {
  // Returning early is fine for the tree, because the callers free it after this call whether or
  // not a line was printed.
  if (filter != nullptr) {
    char *expanded = format_expand(ft, filter);
    int pass = format_true(expanded);
    free(expanded);
    if (!pass)
      return;
  }
  char *line = format_expand(ft, fmt);
  cmdq_print(item, "%s", line);
  free(line);
}

// The -O order and -r flag; fails with the message when -O names no order.
int cmd_list_sort_state(struct cmdq_item *item, struct args *args, struct sort_state *ss) {
  const char *order = args_get(args, 'O');
  // The conversion also runs when -O is absent. SORT_END counts as an error only if the user gave
  // a name, so a missing -O is accepted.
  ss->order = sort_order_from_string(order);
  ss->reverse = args_has(args, 'r');
  // All three fields are set here because callers pass an uninitialised struct.
  ss->orders = nullptr;
  if (order != nullptr && ss->order == SORT_END) {
    cmdq_error(item, "invalid sort order");
    return -1;
  }
  return 0;
}

static void cmd_list_windows_print(struct cmdq_item *item, struct args *args,
                                   struct winlink **l, unsigned int n, const char *fmt) {
  for (unsigned int i = 0; i < n; i++) {
    struct winlink *wl = l[i];
    struct format_tree *ft =
        format_create_defaults(item, cmdq_get_client(item), wl->session, wl, nullptr);
    format_add(ft, "line", "%u", n);
    cmd_list_print(item, ft, args_get(args, 'f'), fmt);
    format_free(ft);
  }
}

static enum cmd_retval cmd_list_windows_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  const char *fmt = args_get(args, 'F');
  struct sort_state ss;
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;
  unsigned int n;
  struct winlink **l;
  // With -a the target session is never consulted, so -t has no effect on the listing.
  if (args_has(args, 'a')) {
    if (fmt == nullptr)
      fmt = LIST_WINDOWS_WITH_SESSION_TEMPLATE;
    l = sort_get_winlinks(&n, &ss);
  } else {
    if (fmt == nullptr)
      fmt = LIST_WINDOWS_TEMPLATE;
    l = sort_get_winlinks_session(cmdq_get_target(item)->s, &n, &ss);
  }
  cmd_list_windows_print(item, args, l, n, fmt);
  return CMD_RETURN_NORMAL;
}

// Lists the panes of one link's window. The link is passed along with the window's panes so that
// formats get the right index; a window linked twice in the walked sessions is therefore listed
// once per link.
static void cmd_list_panes_window(struct cmdq_item *item, struct args *args, struct session *s,
                                  struct winlink *wl, const struct sort_state *ss,
                                  const char *fmt) {
  unsigned int n;
  struct window_pane **l = sort_get_panes_window(wl->window, &n, ss);
  const char *filter = args_get(args, 'f');
  struct client *c = cmdq_get_client(item);
  for (unsigned int i = 0; i < n; i++) {
    struct format_tree *ft = format_create_defaults(item, c, s, wl, l[i]);
    format_add(ft, "line", "%u", n);
    cmd_list_print(item, ft, filter, fmt);
    format_free(ft);
  }
}

static enum cmd_retval cmd_list_panes_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  const char *fmt = args_get(args, 'F');
  struct sort_state ss;
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;
  // Sessions and their windows come in tree order; only each window's panes are sorted.
  if (args_has(args, 'a')) {
    if (fmt == nullptr)
      fmt = LIST_PANES_WITH_SESSION_TEMPLATE;
    // The order given by -O does not reach across windows: window 0's panes all come before window
    // 1's, whatever the sort.
    for (auto &s : sessions) {
      for (auto &w : s.second->windows)
        cmd_list_panes_window(item, args, s.second, w.second, &ss, fmt);
    }
  } else if (args_has(args, 's')) {
    if (fmt == nullptr)
      fmt = LIST_PANES_WITH_WINDOW_TEMPLATE;
    // Here -t still resolves as a window, and the session it was found in supplies the scope.
    for (auto &w : target->s->windows)
      cmd_list_panes_window(item, args, target->s, w.second, &ss, fmt);
  } else {
    if (fmt == nullptr)
      fmt = LIST_PANES_TEMPLATE;
    // Without -a or -s only the target link's window is listed.
    cmd_list_panes_window(item, args, target->s, target->wl, &ss, fmt);
  }
  return CMD_RETURN_NORMAL;
}
