// What the files of the format engine share: the switches a reference's modifiers collect, the
// limits of the scans, the parsed modifiers, the log that costs nothing when nothing is logged,
// and the parts one file works out for another. Only the engine's own files include this.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/format.h"

// A step's log line costs a call with its arguments even when nothing is logged; a status line
// takes thousands of steps per redraw, so whether anything is logged is asked first.
inline bool format_logging(struct format_expand_state *es) {
  return log_get_level() != 0 || (es->ft != nullptr && (es->ft->flags & FORMAT_TRACE));
}
#undef format_log
#define format_log(es, fmt, ...)                          \
  do {                                                    \
    if (format_logging(es))                               \
      format_log1(es, __func__, fmt, ##__VA_ARGS__);      \
  } while (0)
#define format_log_at(es, from, ...)                      \
  do {                                                    \
    if (format_logging(es))                               \
      format_log1(es, from, __VA_ARGS__);                 \
  } while (0)

// Switches collected from a reference's modifiers.
#define FORMAT_TIMESTRING 0x1ULL
#define FORMAT_BASENAME 0x2ULL
#define FORMAT_DIRNAME 0x4ULL
#define FORMAT_QUOTE_SHELL 0x8ULL
#define FORMAT_LITERAL 0x10ULL
#define FORMAT_EXPAND 0x20ULL
#define FORMAT_EXPANDTIME 0x40ULL
#define FORMAT_SESSIONS 0x80ULL
#define FORMAT_WINDOWS 0x100ULL
#define FORMAT_PANES 0x200ULL
#define FORMAT_PRETTY 0x400ULL
#define FORMAT_LENGTH 0x800ULL
#define FORMAT_WIDTH 0x1000ULL
#define FORMAT_QUOTE_STYLE 0x2000ULL
#define FORMAT_WINDOW_NAME 0x4000ULL
#define FORMAT_SESSION_NAME 0x8000ULL
#define FORMAT_CHARACTER 0x10000ULL
#define FORMAT_COLOUR 0x20000ULL
#define FORMAT_CLIENTS 0x40000ULL
#define FORMAT_NOT 0x80000ULL
#define FORMAT_NOT_NOT 0x100000ULL
#define FORMAT_REPEAT 0x200000ULL
#define FORMAT_RELATIVE 0x400000ULL
#define FORMAT_ELAPSED 0x800000ULL
#define FORMAT_QUOTE_SINGLE 0x1000000ULL
#define FORMAT_QUOTE_ARGS 0x2000000ULL
#define FORMAT_OPTIONS 0x4000000ULL
#define FORMAT_ENVIRON 0x8000000ULL
#define FORMAT_CYCLE 0x10000000ULL
#define FORMAT_SEARCH 0x20000000ULL
#define FORMAT_COLOUR_FG 0x40000000ULL
#define FORMAT_COLOUR_BG 0x80000000ULL
#define FORMAT_CAPABILITY 0x100000000ULL
#define FORMAT_FEATURE 0x200000000ULL
#define FORMAT_CLIENT_ENV 0x400000000ULL
#define FORMAT_LOOP_ANY                                                               \
  (FORMAT_SESSIONS | FORMAT_WINDOWS | FORMAT_PANES | FORMAT_CLIENTS | FORMAT_OPTIONS | \
   FORMAT_ENVIRON)

// Buffer of strftime results; a longer (or empty) result refuses the level.
#define FORMAT_TIME_BUFFER 8192
// The scans look at the clock once every this many characters, and every this many scans.
#define FORMAT_TIME_CHECK_EVERY 10000
#define FORMAT_SCAN_CHECK_EVERY 16
// Largest count and result of the repeat modifier.
#define FORMAT_REPEAT_MAX_COUNT 10000
#define FORMAT_REPEAT_MAX_BYTES 65536

// One modifier of a reference: its one or two characters and its arguments.
struct format_modifier {
  char modifier[3];
  unsigned int size;
  char **argv;
  int argc;
};

// A copy of n bytes of s, NUL-terminated, in a small buffer of the caller's when it fits: the
// pieces of a status line are copied many times per redraw and are mostly short.
#define FORMAT_SMALL_COPY 256
inline char *format_copy_small(char *small, const char *s, size_t n) {
  char *out = n < FORMAT_SMALL_COPY ? small : (char *)xmalloc(n + 1);
  memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

inline void format_free_small(char *small, char *copy) {
  if (copy != small)
    free(copy);
}

// The clock's check along a scan (format_scan.cpp).
int format_scan_check(struct format_expand_state *es);

// One reference replaced, appended to the buffer (format_replace.cpp); -1 when it fails.
int format_replace(struct format_expand_state *es, const char *key, size_t keylen, char **buf,
                   size_t *len, size_t *off);

// A strftime format from a modifier argument (format_value.cpp).
char *format_strip_time(const char *s);

// The operators and sources a reference's modifiers ask for (format_ops.cpp).
int format_split_pair(struct format_expand_state *es, const char *s, char **left, char **right);
char *format_replace_expression(struct format_modifier *mexp, struct format_expand_state *es,
                                const char *copy);
char *format_search(struct format_modifier *fm, struct window_pane *wp, const char *s);
char *format_match(struct format_modifier *fm, const char *pattern, const char *text);
char *format_sub(struct format_modifier *fm, const char *text, const char *pattern,
                 const char *with);
char *format_bool_op(struct format_expand_state *es, const char *copy, int is_and);
char *format_conditional(struct format_expand_state *es, const char *copy, uint64_t modifiers,
                         const char *time_format, struct format_shell_state *shell);
char *format_repeat(struct format_expand_state *es, const char *copy, int *failed);
char *format_cycle(struct format_expand_state *es, const char *copy, unsigned int interval);
char *format_colour(struct format_tree *ft, const char *s, uint64_t modifiers);
char *format_client_query(struct format_tree *ft, const char *body, uint64_t modifiers);
