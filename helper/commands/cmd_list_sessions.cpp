// list-sessions: one line per session, in name order, from a format, optionally filtered.
#include <cstdlib>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/format/format.h"
#include "helper/session/session.h"
#include "helper/ipc/sort.h"

// The handler reads the order, copies the sorted sessions to its own vector, and makes one format
// tree per session for both the filter and the output line. The default format shows the group and
// attached parts only for sessions they apply to.
#define LIST_SESSIONS_TEMPLATE                                                       \
  "#{session_name}: #{session_windows} windows "                                     \
  "(created #{t:session_created})"                                                   \
  "#{?session_grouped, (group ,}#{session_group}#{?session_grouped,),}"              \
  "#{?session_attached, (attached),}"

static enum cmd_retval cmd_list_sessions_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_list_sessions_entry = {
    .name = "list-sessions",
    .alias = "ls",
    .args = {"F:f:O:r", 0, 0, nullptr},
    .usage = "[-r] [-F format] [-f filter] [-O order]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_list_sessions_exec,
};

static enum cmd_retval cmd_list_sessions_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *c = cmdq_get_client(item);
  const char *fmt = args_get(args, 'F');
  const char *filter = args_get(args, 'f');
  if (fmt == nullptr)
    fmt = LIST_SESSIONS_TEMPLATE;

  struct sort_state ss;
  // A bad -O value ends the command here, with the message already sent by the helper.
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;
  unsigned int count;
  struct session **l = sort_get_sessions(&count, &ss);
  // The sorted array is copied before any format is expanded, so the loop does not depend on the
  // sort module's storage staying unchanged.
  std::vector<struct session *> list(l, l + count);

  unsigned int n = 0;
  for (struct session *s : list) {
    struct format_tree *ft = format_create_defaults(item, c, s, nullptr, nullptr);
    format_add(ft, "line", "%u", n);
    // The counter moves on before the filter is tested, so rejected sessions still use up a
    // number: with the second of three filtered out, the printed ones have 0 and 2.
    n++;
    if (filter != nullptr) {
      char *expanded = format_expand(ft, filter);
      int skip = !format_true(expanded);
      free(expanded);
      if (skip) {
        // The skip must free the tree itself, as it never reaches the free below.
        format_free(ft);
        continue;
      }
    }
    char *line = format_expand(ft, fmt);
    cmdq_print(item, "%s", line);
    free(line);
    format_free(ft);
  }
  return CMD_RETURN_NORMAL;
}
