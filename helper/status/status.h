// The status line. What exists so far is the line count and position that window sizes and
// sessions need.
#pragma once

#include "helper/vesk.h"

// Caches the session's "status" line count and position: -1 no status line, 0 top, 1 bottom.
void status_update_cache(struct session *s);
// How many rows of the client's terminal the status line takes.
unsigned int status_line_size(struct client *c);
// Shows a message on the client's status line for delay milliseconds (-1: "display-time").
void status_message_set(struct client *c, int delay, int ignore_styles, int ignore_keys,
                        int no_freeze, const char *fmt, ...) __attribute__((format(printf, 6, 7)));
