// The entry point's helpers: path lists, the socket path rules and the usage text.
#pragma once

#include <cstdint>

// The name the program was invoked by, as written in argv[0] (for the usage and error texts).
extern const char *vesk_invoked_name;

[[noreturn]] void print_usage(int status);
// Splits a ":"-separated list and expands each element ($NAME, ~/); with no_resolve 0 each path is
// also resolved to its real path. Invalid, unresolvable and duplicate elements are dropped.
void expand_paths(const char *s, char ***paths, unsigned int *npaths, int no_resolve);
// One element: a new text, or none when it names an unset variable or needs a missing home.
char *expand_path(const char *path, const char *home);
// The socket path from -S (path), -L (label) and the environment; none with a cause on error.
// Sets CLF_DEFAULT_SOCKET in flags when the path is in the default directory.
char *socket_path_choose(const char *path, const char *label, uint64_t *flags, char **cause);
