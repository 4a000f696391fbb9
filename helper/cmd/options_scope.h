// The tree of options that set-option and show-options act on, from the command's flags and
// its target.
#pragma once

#include "helper/format/options.h"

struct args;
struct cmd_find_state;

// The tree for a table option (by its scope) or a user option (by the command's flags);
// OPTIONS_SCOPE_NONE with a cause when the target is missing.
int options_scope_from_name(struct args *args, int window, const char *name,
                            struct cmd_find_state *fs, struct options **oo, char **cause);
int options_scope_from_flags(struct args *args, int window, struct cmd_find_state *fs,
                             struct options **oo, char **cause);
