#pragma once
// Key trace: with KAVRO_TRACE_KEYS naming a file, the points a typed key and its echo pass through
// the helper are appended to it as "kavro-step <monotonic ns> <point>", one line per write, beside
// the lines the application writes to the same file. Without the variable a point costs one load
// of a flag.

void key_trace(const char *point);
