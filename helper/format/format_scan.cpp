// The ground of the format engine: the time limit that every expansion and scan checks, the trace
// log, the truth of a value, and the scans that find the end of a nested "#{...}" or of a job's
// "#(...)" without expanding anything.
#include "helper/format/format.h"

#include "helper/format/format_services.h"
#include "helper/format/format_internal.h"

uint64_t format_time_limit_ms = FORMAT_TIME_LIMIT_MS;

uint64_t format_now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

char *format_printf(const char *fmt, ...) {
  va_list ap;
  char *s;
  va_start(ap, fmt);
  xvasprintf(&s, fmt, ap);
  va_end(ap);
  return s;
}

void format_log1(struct format_expand_state *es, const char *from, const char *fmt, ...) {
  struct format_tree *ft = es->ft;
  if (!log_get_level() && (ft == nullptr || !(ft->flags & FORMAT_TRACE)))
    return;

  va_list ap;
  char *s;
  va_start(ap, fmt);
  xvasprintf(&s, fmt, ap);
  va_end(ap);

  log_debug("%s: %s", from, s);
  if (ft != nullptr && ft->item != nullptr && (ft->flags & FORMAT_TRACE))
    format_services.trace_print(ft->item, es->loop > 10 ? 10 : es->loop, s);
  free(s);
}

// The limit is checked at every nested expansion and scan, so it reads the cheap coarse clock: it
// may lag the clock the start was taken from by a tick, which only lets a runaway format run a
// few milliseconds longer.
int format_check_time(struct format_expand_state *es) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  uint64_t now = (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
  uint64_t elapsed = now > es->start_ms ? now - es->start_ms : 0;
  if (elapsed >= format_time_limit_ms) {
    format_log1(es, "format_check_time", "reached time limit (%llu)",
                (unsigned long long)elapsed);
    return 0;
  }
  return 1;
}

int format_true(const char *s) {
  return s != nullptr && *s != '\0' && (s[0] != '0' || s[1] != '\0');
}

// Characters that "#" escapes: the pair is stepped over whole.
static const bool *format_escaped_chars(void) {
  static bool table[256];
  static bool ready;
  if (!ready) {
    for (const char *cp = ",#{}:"; *cp != '\0'; cp++)
      table[(unsigned char)*cp] = true;
    ready = true;
  }
  return table;
}

// Every expansion checks the clock, and scans come between them, so a scan looks at the clock
// only every so often (and along a long text). An expansion from kept steps checks where the scan
// would have.
int format_scan_check(struct format_expand_state *es) {
  static unsigned int scans;
  return ++scans % FORMAT_SCAN_CHECK_EVERY != 0 || format_check_time(es);
}

// Finds the first end character outside nested "#{...}". The escapes "#,", "##", "#{", "#}" and
// "#:" are stepped over whole. Status lines scan the same long formats many times per redraw, so
// only "#", "}" and the end characters stop the scan, found from a table.
static const char *format_skip_common(struct format_expand_state *es, const char *s,
                                      const char *end) {
  const bool *escaped = format_escaped_chars();
  // Most scans end at one character ("}" or ","): that one is compared as it goes, and the table
  // of the characters that always stop the scan is shared. Others make a table of their own.
  static bool always[256];
  if (!always[0])
    always[(unsigned char)'#'] = always[(unsigned char)'}'] = always[0] = true;
  bool own[256];
  const bool *look = always;
  char single = end[0];
  if (end[0] != '\0' && end[1] != '\0') {
    memcpy(own, always, sizeof own);
    for (const char *cp = end; *cp != '\0'; cp++)
      own[(unsigned char)*cp] = true;
    look = own;
    single = '\0';
  }
  int brackets = 0;
  unsigned int until_check = FORMAT_TIME_CHECK_EVERY;
  if (es != nullptr && !format_scan_check(es))
    return nullptr;
  for (;; s++) {
    while (!look[(unsigned char)*s] && *s != single)
      s++;
    if (*s == '\0')
      return nullptr;
    if (es != nullptr && --until_check == 0) {
      if (!format_check_time(es))
        return nullptr;
      until_check = FORMAT_TIME_CHECK_EVERY;
    }
    if (*s == '#') {
      if (s[1] == '{')
        brackets++;
      if (s[1] != '\0' && escaped[(unsigned char)s[1]]) {
        s++;
        continue;
      }
    } else if (*s == '}')
      brackets--;
    // "#" and "}" stop the scan too, but end it only when they are end characters.
    if (brackets == 0) {
      for (const char *cp = end; *cp != '\0'; cp++) {
        if (*cp == *s)
          return s;
      }
    }
  }
}

const char *format_skip(const char *s, const char *end) {
  return format_skip_common(nullptr, s, end);
}

const char *format_skip1(struct format_expand_state *es, const char *s, const char *end) {
  return format_skip_common(es, s, end);
}

const char *format_job_end(const char *s) {
  int brackets = 1;
  for (; *s != '\0'; s++) {
    if (*s == '(')
      brackets++;
    if (*s == ')' && --brackets == 0)
      return s;
  }
  return nullptr;
}
