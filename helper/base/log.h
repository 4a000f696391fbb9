// Debug log and fatal errors. Logging is off until -v raises the level (or the server's SIGUSR2
// switches it on); each process writes its own file named after its role and process id.
#pragma once

#include <cstdarg>

#define printflike(a, b) __attribute__((format(printf, a, b)))

void log_add_level(void);
// Inline: the hot paths ask it before every message they would write.
extern int log_level;
inline int log_get_level(void) {
  return log_level;
}
void log_open(const char *name);
void log_toggle(const char *name);
void log_close(void);
void log_debug_write(const char *fmt, ...) printflike(1, 2);
// Writes a debug message. Logging is off nearly always, and some messages sit on paths taken for
// every sequence a pane's program writes: with it off, the arguments are not even evaluated (none
// has an effect beyond the message) and no call is made. A log is only ever open with the level
// raised.
#define log_debug(...) (__builtin_expect(log_level != 0, 0) ? log_debug_write(__VA_ARGS__) : (void)0)
void log_write_line(const char *fmt, va_list ap, const char *prefix);
[[noreturn]] void fatal(const char *fmt, ...) printflike(1, 2);
[[noreturn]] void fatalx(const char *fmt, ...) printflike(1, 2);
[[noreturn]] void print_fatal_message(const char *msg);

// The file name log_open would use for this name and process id ("vesk-%s-%ld.log").
char *log_file_name(const char *name, long pid);
