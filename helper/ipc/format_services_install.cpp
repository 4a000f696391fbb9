// The server floor's entries in the format engine's table, put in place as the program loads: the
// options' defaults, set first thing in `main`, already parse the commands of command options.
#include <cstdlib>
#include <cstring>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/format/format_services.h"
#include "helper/ipc/format_loop.h"
#include "helper/ipc/format_table.h"
#include "helper/ipc/hooks.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty_features.h"

namespace {

// The command's name and the formats its queue carries go into a tree made for it.
void format_merge_item(struct format_tree *ft, struct cmdq_item *item) {
  struct cmd *cmd = cmdq_get_cmd(item);
  if (cmd != nullptr)
    format_add(ft, "command", "%s", cmd_get_entry(cmd)->name);
  struct cmdq_state *state = cmdq_get_state(item);
  if (state != nullptr && state->formats != nullptr)
    format_merge(ft, state->formats);
}

void format_trace_print(struct cmdq_item *item, unsigned int depth, const char *msg) {
  cmdq_print(item, "#%.*s%s", (int)depth, "          ", msg);
}

int format_parse_commands(const char *s, struct cmd_list **cmdlist, char **cause) {
  struct cmd_parse_result *pr = cmd_parse_from_string(s, nullptr);
  if (pr->status == CMD_PARSE_ERROR) {
    if (cause != nullptr)
      *cause = pr->error;
    else
      free(pr->error);
    return -1;
  }
  *cmdlist = pr->cmdlist;
  return 0;
}

// The client a tree is for: the tree holds a reference to it, and a format asks its name, its
// session, what its terminal can do and the environment it came with.
void format_client_add_ref(struct client *c) { c->references++; }
const char *format_client_name(struct client *c) { return c->name; }
struct session *format_client_session(struct client *c) { return c->session; }
// Client flags that make a client unusable for terminal queries (exiting, suspended, dead).
#define FORMAT_CLIENT_UNUSABLE (0x4ULL | 0x40ULL | 0x200ULL)
int format_client_usable(struct client *c) {
  return c != nullptr && c->term_name != nullptr && !(c->flags & FORMAT_CLIENT_UNUSABLE);
}
int format_client_has_capability(struct client *c, const char *name) {
  size_t n = strlen(name);
  for (unsigned int i = 0; i < c->term_ncaps; i++) {
    const char *cap = c->term_caps[i];
    if (strncmp(cap, name, n) == 0 && (cap[n] == '\0' || cap[n] == '='))
      return 1;
  }
  return 0;
}
int format_client_has_feature(struct client *c, const char *name) {
  const char *all = tty_get_features(c->term_features);
  size_t n = strlen(name);
  for (const char *cp = all; cp != nullptr && *cp != '\0';) {
    if (strncmp(cp, name, n) == 0 && (cp[n] == ',' || cp[n] == '\0'))
      return 1;
    cp = strchr(cp, ',');
    if (cp != nullptr)
      cp++;
  }
  return 0;
}
const char *format_client_environ(struct client *c, const char *name) {
  if (c->environ == nullptr)
    return nullptr;
  struct environ_entry *envent = environ_find(c->environ, name);
  return envent != nullptr ? envent->value : nullptr;
}
// A cycle's timer redraws the client's status line.
void format_client_redraw_status(struct client *c) { c->flags |= CLF_REDRAW_STATUS; }

[[maybe_unused]] const bool format_services_installed = [] {
  struct format_services &f = format_services;
  f.builtin_variable = format_table_get;
  f.builtin_variables = format_table_first;
  f.loop_sessions = format_loop_sessions;
  f.loop_windows = format_loop_windows;
  f.loop_panes = format_loop_panes;
  f.loop_clients = format_loop_clients;
  f.loop_options = format_loop_options;
  f.loop_environ = format_loop_environ;
  f.shell_job_output = format_job_get;
  f.session_named = session_find;
  f.pane_search_text = window_pane_search;
  f.merge_item = format_merge_item;
  f.trace_print = format_trace_print;
  f.item_client = cmdq_get_client;
  f.release_client = server_client_unref;
  f.hold_client = format_client_add_ref;
  f.client_name = format_client_name;
  f.client_session = format_client_session;
  f.client_usable = format_client_usable;
  f.client_has_capability = format_client_has_capability;
  f.client_has_feature = format_client_has_feature;
  f.client_environ = format_client_environ;
  f.client_redraw_status = format_client_redraw_status;
  f.quote_argument = args_escape;
  f.parse_commands = format_parse_commands;
  f.free_commands = cmd_list_free;
  f.print_commands = cmd_list_print;
  f.free_hooks_monitor = hooks_monitor_free;
  return true;
}();

}  // namespace
