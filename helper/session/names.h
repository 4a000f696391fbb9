// Window names: the default name of a new window, the short name made from a command line, and
// automatic renaming from the active pane, checked on every server loop pass but run at most
// every half second per window.
#pragma once

#include "helper/vesk.h"

char *default_window_name(struct window *w);
char *parse_window_name(const char *in);
void check_window_name(struct window *w);
