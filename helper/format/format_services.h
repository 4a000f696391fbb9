// What the format engine and the options core ask of the floors above them: the table of built-in
// variables and the loops over every record (which read the server's sessions, windows, panes and
// clients), the shell jobs of "#()", the command a format is expanded for, and the command lists
// that options of the command type hold. They call through this table and never those modules
// themselves. The server's floor fills it as the program loads (ipc/format_services_install.cpp),
// before `main` sets the options' defaults, which already parse commands.
#pragma once

#include <cstddef>

#include "helper/vesk.h"

struct client;
struct cmd_list;
struct cmdq_item;
struct format_expand_state;
struct format_sort_state;
struct format_table_entry;
struct format_tree;
struct hooks_monitor;
struct session;
struct window_pane;

struct format_services {
  // The built-in variables (ipc/format_table.cpp).
  const struct format_table_entry *(*builtin_variable)(const char *key);
  const struct format_table_entry *(*builtin_variables)(unsigned int *n);
  // The loop modifiers and the shell jobs (ipc/format_loop.cpp).
  char *(*loop_sessions)(struct format_expand_state *es, const char *fmt,
                         struct format_sort_state *sort);
  char *(*loop_windows)(struct format_expand_state *es, const char *fmt,
                        struct format_sort_state *sort);
  char *(*loop_panes)(struct format_expand_state *es, const char *fmt,
                      struct format_sort_state *sort);
  char *(*loop_clients)(struct format_expand_state *es, const char *fmt,
                        struct format_sort_state *sort);
  char *(*loop_options)(struct format_expand_state *es, const char *fmt, const char *arg);
  char *(*loop_environ)(struct format_expand_state *es, const char *fmt, const char *arg);
  char *(*shell_job_output)(struct format_expand_state *es, const char *cmd);
  // The records a modifier asks about.
  struct session *(*session_named)(const char *name);
  unsigned int (*pane_search_text)(struct window_pane *wp, const char *term, int regex, int ignore);
  // The command a format is expanded for: its name and formats go into the tree, a trace is
  // printed to it, and the tree holds a reference to its client.
  void (*merge_item)(struct format_tree *ft, struct cmdq_item *item);
  void (*trace_print)(struct cmdq_item *item, unsigned int depth, const char *msg);
  struct client *(*item_client)(struct cmdq_item *item);
  void (*release_client)(struct client *c);
  // The client a tree is for: a reference the tree holds (dropped by release_client), its name and
  // session; whether its terminal can be asked (none for no client), the capabilities and features
  // it has and the environment it came with; and a redraw of its status line.
  void (*hold_client)(struct client *c);
  const char *(*client_name)(struct client *c);
  struct session *(*client_session)(struct client *c);
  int (*client_usable)(struct client *c);
  int (*client_has_capability)(struct client *c, const char *name);
  int (*client_has_feature)(struct client *c, const char *name);
  const char *(*client_environ)(struct client *c, const char *name);
  void (*client_redraw_status)(struct client *c);
  // Quoting a value as one argument of a command.
  char *(*quote_argument)(const char *s);
  // The commands held by options of the command type, and the hooks' monitors.
  // Parses s into *cmdlist (0), or gives the parser's error in *cause (freed when cause is null)
  // and returns -1.
  int (*parse_commands)(const char *s, struct cmd_list **cmdlist, char **cause);
  void (*free_commands)(struct cmd_list *cmdlist);
  char *(*print_commands)(struct cmd_list *cmdlist, int flags);
  void (*free_hooks_monitor)(struct hooks_monitor *hm);
};

extern struct format_services format_services;
