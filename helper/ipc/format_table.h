// The table of built-in format variables, computed from the sessions, windows, panes and clients
// the server holds. The format engine below reads it through format_services (builtin_variable,
// builtin_variables); the entries' shape is the engine's own (format/format.h).
#pragma once

#include "helper/format/format.h"

// The entry of the variable key; null when there is none.
const struct format_table_entry *format_table_get(const char *key);
// The whole table: its first entry, with the number of entries in *n.
const struct format_table_entry *format_table_first(unsigned int *n);
