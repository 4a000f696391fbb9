/*
 * Finds the option tree a command acts on, stores it through oo and returns its scope. A name
 * starting with '@' is placed by the command's flags, and other names by the scope recorded in the
 * options table. Both routes end in the same per-scope helpers, which read the tree from the
 * already filled fs or, for windows and sessions, take the global one with -g. On failure the
 * result is OPTIONS_SCOPE_NONE and oo is left unwritten.
 */
#include "helper/cmd/options_scope.h"

#include "helper/base/compat.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd_find.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

// Fills a "no such ..." cause with the target text, or "no current ..." without one.
static int options_scope_missing(const char *target, const char *what, char **cause) {
  if (cause != nullptr) {
    if (target != nullptr)
      xasprintf(cause, "no such %s: %s", what, target);
    else
      xasprintf(cause, "no current %s", what);
  }
  return OPTIONS_SCOPE_NONE;
}

static int options_scope_pane(struct args *args, struct cmd_find_state *fs, struct options **oo,
                              char **cause) {
  // -g is not consulted for panes, so -p together with -g still selects the pane's own tree.
  if (fs->wp == nullptr)
    return options_scope_missing(args_get(args, 't'), "pane", cause);
  *oo = fs->wp->options;
  return OPTIONS_SCOPE_PANE;
}

static int options_scope_window(struct args *args, struct cmd_find_state *fs,
                                struct options **oo, char **cause) {
  // Tested before the target, so -g works even when fs holds no window.
  if (args_has(args, 'g')) {
    *oo = global_w_options;
    return OPTIONS_SCOPE_WINDOW;
  }
  if (fs->w == nullptr)
    return options_scope_missing(args_get(args, 't'), "window", cause);
  *oo = fs->w->options;
  return OPTIONS_SCOPE_WINDOW;
}

static int options_scope_session(struct args *args, struct cmd_find_state *fs,
                                 struct options **oo, char **cause) {
  if (args_has(args, 'g')) {
    *oo = global_s_options;
    return OPTIONS_SCOPE_SESSION;
  }
  if (fs->s == nullptr)
    return options_scope_missing(args_get(args, 't'), "session", cause);
  *oo = fs->s->options;
  return OPTIONS_SCOPE_SESSION;
}

int options_scope_from_name(struct args *args, int window, const char *name,
                            struct cmd_find_state *fs, struct options **oo, char **cause) {
  if (*name == '@')
    return options_scope_from_flags(args, window, fs, oo, cause);

  const struct options_table_entry *oe = options_search(name);
  if (oe == nullptr) {
    if (cause != nullptr)
      xasprintf(cause, "unknown option: %s", name);
    return OPTIONS_SCOPE_NONE;
  }
  // The scope is compared as a whole value, not bit by bit: an option for both windows and panes
  // needs its own combined case, and a combination not listed falls to the default.
  switch (oe->scope) {
  case OPTIONS_TABLE_SERVER:
    *oo = global_options;
    return OPTIONS_SCOPE_SERVER;
  case OPTIONS_TABLE_SESSION:
    return options_scope_session(args, fs, oo, cause);
  case OPTIONS_TABLE_WINDOW | OPTIONS_TABLE_PANE:
    if (args_has(args, 'p'))
      return options_scope_pane(args, fs, oo, cause);
    return options_scope_window(args, fs, oo, cause);
  case OPTIONS_TABLE_WINDOW:
    return options_scope_window(args, fs, oo, cause);
  default:
    if (cause != nullptr)
      xasprintf(cause, "unknown option: %s", name);
    return OPTIONS_SCOPE_NONE;
  }
}

int options_scope_from_flags(struct args *args, int window, struct cmd_find_state *fs,
                             struct options **oo, char **cause) {
  // The order sets precedence: -s beats -p, which beats -w. With -s and -p both given, the result
  // is global_options.
  if (args_has(args, 's')) {
    *oo = global_options;
    return OPTIONS_SCOPE_SERVER;
  }
  if (args_has(args, 'p'))
    return options_scope_pane(args, fs, oo, cause);
  // A nonzero window has the same effect as -w, and session scope is what remains.
  if (window || args_has(args, 'w'))
    return options_scope_window(args, fs, oo, cause);
  return options_scope_session(args, fs, oo, cause);
}
