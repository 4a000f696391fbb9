// Window names: the default name of a new window and the short name made from a command line.
// Automatic renaming comes later; names are only set when a window is created.
#pragma once

#include "helper/vesk.h"

char *default_window_name(struct window *w);
char *parse_window_name(const char *in);
