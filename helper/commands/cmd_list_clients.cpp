// list-clients: one line per client with a session (with -t, of that session), in a sort order.
#include <cstdlib>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/format/format.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/sort.h"

// The handler walks the sorted clients, skips those without a session or outside the -t session,
// and expands the filter and then the format from one tree per remaining client. The default
// format adds the user in brackets only when the client's uid differs from the uid variable, and
// the flags in parentheses only when there are some.
#define LIST_CLIENTS_TEMPLATE                                                         \
  "#{client_name}: #{session_name} [#{client_width}x#{client_height} "                \
  "#{client_termname}] #{?#{!=:#{client_uid},#{uid}},[user "                         \
  "#{?client_user,#{client_user},#{client_uid},}] ,}#{?client_flags,(,}#{client_flags}" \
  "#{?client_flags,),}"

static enum cmd_retval cmd_list_clients_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_list_clients_entry = {
    .name = "list-clients",
    .alias = "lsc",
    .args = {"F:f:O:rt:", 0, 0, nullptr},
    .usage = "[-F format] [-f filter] [-O order][-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = ENTRY_READ_ONLY | ENTRY_AFTER_HOOK,
    .exec = cmd_list_clients_exec,
};

static enum cmd_retval cmd_list_clients_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  // The target is used only if -t was really given; a null session here means clients of all
  // sessions are listed.
  struct session *s = args_has(args, 't') ? cmdq_get_target(item)->s : nullptr;
  const char *fmt = args_get(args, 'F');
  const char *filter = args_get(args, 'f');
  if (fmt == nullptr)
    fmt = LIST_CLIENTS_TEMPLATE;
  struct sort_state ss;
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;

  unsigned int n;
  struct client **l = sort_get_clients(&n, &ss);
  for (unsigned int i = 0; i < n; i++) {
    struct client *c = l[i];
    // The session test comes before the tree is created, so this skip has nothing to free.
    if (c->session == nullptr || (s != nullptr && c->session != s))
      continue;
    struct format_tree *ft = format_create(cmdq_get_client(item), item, FORMAT_NONE, 0);
    // The number is the position in the whole sorted array, so skipped clients leave gaps: if the
    // second of three has no session, the others get 0 and 2.
    format_add(ft, "line", "%u", i);
    format_defaults(ft, c, nullptr, nullptr, nullptr);
    if (filter != nullptr) {
      char *expanded = format_expand(ft, filter);
      int pass = format_true(expanded);
      free(expanded);
      if (!pass) {
        // A client that fails the filter must give up its tree here, before the skip.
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
