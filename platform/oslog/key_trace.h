#pragma once
// Key trace: with KAVRO_TRACE_KEYS naming a file, the points a typed key and its echo pass on their
// way to the screen are appended to it as "kavro-step <monotonic ns> <point>", one line per write,
// so that the lines of several threads and processes (the helper writes to the same file) never
// interleave and a benchmark can place each on its own clock. Without the variable a point costs
// one load of a flag. Any thread.

namespace platform::oslog {

bool keyTraceEnabled();
void traceKey(const char* point);

// Writes "kavro-step <monotonic ns> <point>" and a newline to `fd` in one write, the line every
// step and key trace uses.
void writeStepLine(int fd, const char* point);

}  // namespace platform::oslog
