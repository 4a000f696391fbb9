#include "helper/format/format.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <libgen.h>
#include <event2/event.h>
#include <regex.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/format/environ.h"
#include "helper/format/format_parse.h"
#include "helper/base/fuzzy.h"
#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/base/osdep.h"
#include "helper/base/regsub.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/tty/tty_features.h"
#include "helper/base/utf8.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

// A step's log line costs a call with its arguments even when nothing is logged; a status line
// takes thousands of steps per redraw, so whether anything is logged is asked first.
static inline bool format_logging(struct format_expand_state *es) {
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
// Room made for a tree's entries when the first is added (a loop item has about a dozen).
#define FORMAT_ENTRIES_FIRST 16


static const char *format_upper[] = {
    nullptr,        // A
    nullptr,        // B
    nullptr,        // C
    "pane_id",      // D
    nullptr,        // E
    "window_flags", // F
    nullptr,        // G
    "host",         // H
    "window_index", // I
    nullptr,        // J
    nullptr,        // K
    nullptr,        // L
    nullptr,        // M
    nullptr,        // N
    nullptr,        // O
    "pane_index",   // P
    nullptr,        // Q
    nullptr,        // R
    "session_name", // S
    "pane_title",   // T
    nullptr,        // U
    nullptr,        // V
    "window_name",  // W
    nullptr,        // X
    nullptr,        // Y
    nullptr         // Z
};

static const char *format_lower[] = {
    nullptr,     // a
    nullptr,     // b
    nullptr,     // c
    nullptr,     // d
    nullptr,     // e
    nullptr,     // f
    nullptr,     // g
    "host_short" // h
};

const char *format_alias(char ch) {
  if (ch >= 'A' && ch <= 'Z')
    return format_upper[ch - 'A'];
  if (ch >= 'a' && ch <= 'h')
    return format_lower[ch - 'a'];
  return nullptr;
}

// Client flags that make a client unusable for terminal queries (exiting, suspended, dead).
#define FORMAT_CLIENT_UNUSABLE (0x4ULL | 0x40ULL | 0x200ULL)

static void format_merge_item(struct format_tree *ft, struct cmdq_item *item) {
  struct cmd *cmd = cmdq_get_cmd(item);
  if (cmd != nullptr)
    format_add(ft, "command", "%s", cmd_get_entry(cmd)->name);
  struct cmdq_state *state = cmdq_get_state(item);
  if (state != nullptr && state->formats != nullptr)
    format_merge(ft, state->formats);
}

static void format_trace_print(struct cmdq_item *item, unsigned int depth, const char *msg) {
  cmdq_print(item, "#%.*s%s", (int)depth, "          ", msg);
}

static int format_session_has_window(struct session *s, const char *name) {
  for (auto &it : s->windows) {
    struct window *w = it.second->window;
    if (w->name != nullptr && strcmp(w->name, name) == 0)
      return 1;
  }
  return 0;
}

static int format_client_usable(struct client *c) {
  return c != nullptr && c->term_name != nullptr && !(c->flags & FORMAT_CLIENT_UNUSABLE);
}

static int format_client_has_capability(struct client *c, const char *name) {
  size_t n = strlen(name);
  for (unsigned int i = 0; i < c->term_ncaps; i++) {
    const char *cap = c->term_caps[i];
    if (strncmp(cap, name, n) == 0 && (cap[n] == '\0' || cap[n] == '='))
      return 1;
  }
  return 0;
}

static int format_client_has_feature(struct client *c, const char *name) {
  const char *all = tty_get_features(c->term_features);
  size_t n = strlen(name);
  for (const char *cp = all; cp != nullptr && *cp != '\0';) {
    if (strncmp(cp, name, n) == 0 && (cp[n] == ',' || cp[n] == '\0'))
      return 1;
    cp = strchr(cp, ',');
    if (cp != nullptr)
      cp++;
  }
  return 0;
}

static const char *format_client_environ(struct client *c, const char *name) {
  if (c->environ == nullptr)
    return nullptr;
  struct environ_entry *envent = environ_find(c->environ, name);
  return envent != nullptr ? envent->value : nullptr;
}

static char *format_pad(const char *s, unsigned int width, int left) {
  return left ? utf8_rpadcstr(s, width) : utf8_padcstr(s, width);
}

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
    format_trace_print(ft->item, es->loop > 10 ? 10 : es->loop, s);
  free(s);
}

void format_copy_state(struct format_expand_state *to, struct format_expand_state *from,
                       int flags) {
  to->ft = from->ft;
  to->shell = nullptr;  // what a nested expansion gives is a value, escaped where it is used
  to->loop = from->loop;
  to->start_ms = from->start_ms;
  to->flags = from->flags | flags;
  to->time = from->time;
  memcpy(&to->tm, &from->tm, sizeof to->tm);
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

struct format_tree *format_create(struct client *c, struct cmdq_item *item, unsigned int tag,
                                  int flags) {
  struct format_tree *ft = new format_tree();
  ft->kind = FORMAT_TYPE_UNKNOWN;
  ft->client = c;
  if (c != nullptr)
    c->references++;
  ft->tag = tag;
  ft->flags = flags;
  if (item != nullptr) {
    ft->item = item;
    format_merge_item(ft, item);
  }
  return ft;
}

// An entry and its key are one block (see format_entry_get).
static void format_entry_clear(struct format_entry *fe) {
  if (fe->value != fe->small)
    free(fe->value);
  fe->value = nullptr;
}

// The value becomes a copy of n bytes of s (which may be the old value).
static void format_entry_set(struct format_entry *fe, const char *s, size_t n) {
  char *value = n < sizeof fe->small ? fe->small : (char *)xmalloc(n + 1);
  char *old = fe->value != fe->small ? fe->value : nullptr;
  memmove(value, s, n);
  value[n] = '\0';
  fe->value = value;
  free(old);
}

static void format_free_entry(struct format_entry *fe) {
  format_entry_clear(fe);
  free(fe);
}

void format_free(struct format_tree *ft) {
  for (struct format_entry *fe : ft->entries)
    format_free_entry(fe);
  ft->entries.clear();
  if (ft->client != nullptr)
    server_client_unref(ft->client);
  delete ft;
}

// Where the entry named key is or would be in the tree's order.
static std::vector<struct format_entry *>::iterator format_entry_find(struct format_tree *ft,
                                                                      const char *key) {
  return std::lower_bound(ft->entries.begin(), ft->entries.end(), key,
                          [](const struct format_entry *fe, const char *k) {
                            return strcmp(fe->key, k) < 0;
                          });
}

static struct format_entry *format_entry_lookup(struct format_tree *ft, const char *key) {
  auto it = format_entry_find(ft, key);
  if (it != ft->entries.end() && strcmp((*it)->key, key) == 0)
    return *it;
  return nullptr;
}

static struct format_entry *format_entry_get(struct format_tree *ft, const char *key) {
  if (ft->entries.capacity() == 0)
    ft->entries.reserve(FORMAT_ENTRIES_FIRST);
  auto it = format_entry_find(ft, key);
  if (it != ft->entries.end() && strcmp((*it)->key, key) == 0)
    return *it;
  // Loops make a tree per item: the entry and its key are allocated together.
  size_t keylen = strlen(key);
  auto *fe = (struct format_entry *)xmalloc(sizeof(struct format_entry) + keylen + 1);
  fe->key = (char *)(fe + 1);
  memcpy(fe->key, key, keylen + 1);
  fe->value = nullptr;
  fe->time = 0;
  fe->cb = nullptr;
  ft->entries.insert(it, fe);
  return fe;
}

void format_add(struct format_tree *ft, const char *key, const char *fmt, ...) {
  struct format_entry *fe = format_entry_get(ft, key);
  fe->cb = nullptr;
  fe->time = 0;
  va_list ap;
  va_start(ap, fmt);
  // Every loop item adds a handful of numbers and copies: these skip the general printf.
  if (strchr(fmt, '%') == nullptr)
    format_entry_set(fe, fmt, strlen(fmt));
  else if (strcmp(fmt, "%s") == 0) {
    const char *value = va_arg(ap, const char *);
    format_entry_set(fe, value, strlen(value));
  } else if (strcmp(fmt, "%d") == 0 || strcmp(fmt, "%u") == 0) {
    char number[16];
    char *at = number + sizeof number;
    long long v = fmt[1] == 'd' ? (long long)va_arg(ap, int) : (long long)va_arg(ap, unsigned int);
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    *--at = '\0';
    do {
      *--at = (char)('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0)
      *--at = '-';
    format_entry_set(fe, at, strlen(at));
  } else {
    char *value;
    xvasprintf(&value, fmt, ap);
    format_entry_clear(fe);
    fe->value = value;
  }
  va_end(ap);
}

void format_add_tv(struct format_tree *ft, const char *key, struct timeval *tv) {
  struct format_entry *fe = format_entry_get(ft, key);
  format_entry_clear(fe);
  fe->cb = nullptr;
  fe->time = tv->tv_sec;
}

void format_add_cb(struct format_tree *ft, const char *key, format_cb cb) {
  struct format_entry *fe = format_entry_get(ft, key);
  format_entry_clear(fe);
  fe->cb = cb;
  fe->time = 0;
}

void format_merge(struct format_tree *ft, struct format_tree *from) {
  for (struct format_entry *fe : from->entries) {
    if (fe->value != nullptr)
      format_add(ft, fe->key, "%s", fe->value);
  }
}

struct window_pane *format_get_pane(struct format_tree *ft) {
  return ft->wp;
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
static int format_scan_check(struct format_expand_state *es) {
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

// The escapes of a modifier argument removed at brace depth 0; "#{...}" is kept as it is.
static char *format_strip(struct format_expand_state *es, const char *s) {
  char *out = (char *)xmalloc(strlen(s) + 1);
  char *cp = out;
  int brackets = 0;
  size_t n = 0;
  while (*s != '\0') {
    if (es != nullptr && ++n % FORMAT_TIME_CHECK_EVERY == 0 && !format_check_time(es)) {
      *out = '\0';
      return out;
    }
    if (*s == '#' && s[1] == '{')
      brackets++;
    if (*s == '#' && s[1] != '\0' && strchr(",#{}:", s[1]) != nullptr) {
      if (brackets != 0 || s[1] == '{')
        *cp++ = *s;
      *cp++ = s[1];
      s += 2;
      continue;
    }
    if (*s == '}')
      brackets--;
    *cp++ = *s++;
  }
  *cp = '\0';
  return out;
}

struct format_modifier {
  char modifier[3];
  unsigned int size;
  char **argv;
  int argc;
};

static void format_add_modifier(struct format_modifier **list, unsigned int *count,
                                const char *c, size_t n, char **argv, int argc) {
  *list = (struct format_modifier *)xreallocarray(*list, (*count) + 1, sizeof **list);
  struct format_modifier *fm = &(*list)[(*count)++];
  memcpy(fm->modifier, c, n);
  fm->modifier[n] = '\0';
  fm->size = (unsigned int)n;
  fm->argv = argv;
  fm->argc = argc;
}

static void format_free_modifiers(struct format_modifier *list, unsigned int count) {
  for (unsigned int i = 0; i < count; i++) {
    for (int j = 0; j < list[i].argc; j++)
      free(list[i].argv[j]);
    free(list[i].argv);
  }
  free(list);
}

static char *format_arg(struct format_expand_state *es, const char *s, size_t n) {
  char *raw = xstrndup(s, n);
  char *stripped = format_strip(es, raw);
  free(raw);
  char *value = format_expand1(es, stripped);
  free(stripped);
  return value;
}

// Modifiers that stand alone, and those that may take arguments.
static const char format_bare_modifiers[] = "labdnwETSWPOVL!<>A";
static const char format_argument_modifiers[] = "ImCLNPSOVst=pReqWcA";

// Whether ch (not NUL) is one of the modifiers; a table per list, made once.
static bool format_modifier_char(const char *list, char ch) {
  static bool bare[256], argument[256];
  static bool ready;
  if (!ready) {
    for (const char *cp = format_bare_modifiers; *cp != '\0'; cp++)
      bare[(unsigned char)*cp] = true;
    for (const char *cp = format_argument_modifiers; *cp != '\0'; cp++)
      argument[(unsigned char)*cp] = true;
    ready = true;
  }
  return (list == format_bare_modifiers ? bare : argument)[(unsigned char)ch];
}

// Reads the modifier list at the start of a key; *s is left at the body when the list ended on
// ":" and at the key's start otherwise (no modifiers).
static struct format_modifier *format_build_modifiers(struct format_expand_state *es,
                                                      const char **s, unsigned int *count) {
  const char *cp = *s;
  struct format_modifier *list = nullptr;
  *count = 0;

  while (*cp != '\0' && *cp != ':') {
    if (*cp == ';') {
      cp++;
      continue;
    }
    if (format_modifier_char(format_bare_modifiers, cp[0]) && (cp[1] == ':' || cp[1] == ';')) {
      format_add_modifier(&list, count, cp, 1, nullptr, 0);
      cp++;
      continue;
    }
    if (cp[1] != '\0' && (cp[2] == ':' || cp[2] == ';') &&
        ((cp[0] == '|' && cp[1] == '|') || (cp[0] == '&' && cp[1] == '&') ||
         (cp[0] == '!' && cp[1] == '!') || (cp[0] == '!' && cp[1] == '=') ||
         (cp[0] == '=' && cp[1] == '=') || (cp[0] == '<' && cp[1] == '=') ||
         (cp[0] == '>' && cp[1] == '='))) {
      format_add_modifier(&list, count, cp, 2, nullptr, 0);
      cp += 2;
      continue;
    }
    if (!format_modifier_char(format_argument_modifiers, cp[0]))
      break;
    char c = cp[0];

    if (cp[1] == ':' || cp[1] == ';') {
      format_add_modifier(&list, count, cp, 1, nullptr, 0);
      cp++;
      continue;
    }

    char **argv = nullptr;
    int argc = 0;
    if (cp[1] == '-' || !ispunct((unsigned char)cp[1])) {
      const char *end = format_skip1(es, cp + 1, ":;");
      if (end == nullptr)
        break;
      argv = (char **)xcalloc(1, sizeof *argv);
      argv[0] = format_arg(es, cp + 1, end - (cp + 1));
      argc = 1;
      format_add_modifier(&list, count, &c, 1, argv, argc);
      cp = end;
      continue;
    }

    char last[4] = {cp[1], ';', ':', '\0'};
    const char *sep = cp + 1;
    for (;;) {
      if (sep[0] == last[0] && (sep[1] == ':' || sep[1] == ';')) {
        sep++;
        break;
      }
      const char *end = format_skip1(es, sep + 1, last);
      if (end == nullptr)
        break;
      argv = (char **)xreallocarray(argv, argc + 1, sizeof *argv);
      argv[argc++] = format_arg(es, sep + 1, end - (sep + 1));
      sep = end;
      if (*sep == ':' || *sep == ';')
        break;
    }
    format_add_modifier(&list, count, &c, 1, argv, argc);
    cp = sep;
  }

  if (*cp != ':') {
    format_free_modifiers(list, *count);
    *count = 0;
    return nullptr;
  }
  *s = cp + 1;
  return list;
}

// The modifier argument's escapes are removed once more for a strftime format: "#{" stays and
// opens a level, "#" before ",", "#", "}", ":" or the end is dropped at level 0.
static char *format_strip_time(const char *s) {
  char *out = (char *)xmalloc(strlen(s) + 1);
  char *cp = out;
  int brackets = 0;
  for (; *s != '\0'; s++) {
    if (*s == '#' && s[1] == '{')
      brackets++;
    if (*s == '}')
      brackets--;
    if (*s == '#' && brackets == 0 && (s[1] == '\0' || strchr(",#}:", s[1]) != nullptr))
      continue;
    *cp++ = *s;
  }
  *cp = '\0';
  return out;
}

static char *format_quote_shell(const char *s) {
  char *out = (char *)xmalloc(strlen(s) * 2 + 1);
  char *at = out;
  for (const char *cp = s; *cp != '\0'; cp++) {
    if (strchr("|&;<>()$`\\\"'*?[# =%", *cp) != nullptr || *cp == '\n' || *cp == '\t')
      *at++ = '\\';
    *at++ = *cp;
  }
  *at = '\0';
  return out;
}

static char *format_quote_single(const char *s) {
  size_t n = 2;
  for (const char *cp = s; *cp != '\0'; cp++)
    n += (*cp == '\'') ? 4 : 1;
  char *out = (char *)xmalloc(n + 1);
  char *at = out;
  *at++ = '\'';
  for (const char *cp = s; *cp != '\0'; cp++) {
    if (*cp == '\'') {
      memcpy(at, "'\\''", 4);
      at += 4;
    } else
      *at++ = *cp;
  }
  *at++ = '\'';
  *at = '\0';
  return out;
}

static char *format_quote_style(const char *s) {
  char *out = (char *)xmalloc(strlen(s) * 2 + 1);
  char *at = out;
  for (const char *cp = s; *cp != '\0'; cp++) {
    if (*cp == '#')
      *at++ = '#';
    *at++ = *cp;
  }
  *at = '\0';
  return out;
}

static char *format_relative_time(time_t t) {
  time_t now = time(nullptr);
  if (t > now)
    return nullptr;
  if (t == now)
    return xstrdup("0s");
  unsigned long long d = (unsigned long long)(now - t);
  unsigned int days = (unsigned int)(d / 86400);
  unsigned int hours = (unsigned int)((d % 86400) / 3600);
  unsigned int minutes = (unsigned int)((d % 3600) / 60);
  unsigned int seconds = (unsigned int)(d % 60);
  if (days > 0)
    return hours != 0 ? format_printf("%ud%uh", days, hours) : format_printf("%ud", days);
  if (hours > 0)
    return minutes != 0 ? format_printf("%uh%um", hours, minutes) : format_printf("%uh", hours);
  if (minutes > 0)
    return seconds != 0 ? format_printf("%um%us", minutes, seconds)
                        : format_printf("%um", minutes);
  return format_printf("%us", seconds);
}

char *format_pretty_time(time_t t, int seconds) {
  time_t now = time(nullptr);
  if (now < t)
    now = t;
  struct tm now_tm, tm;
  if (localtime_r(&now, &now_tm) == nullptr || localtime_r(&t, &tm) == nullptr)
    return xstrdup("");
  time_t age = now - t;
  char s[9];
  if (age <= 86399) {
    strftime(s, sizeof s, seconds ? "%H:%M:%S" : "%H:%M", &tm);
  } else if ((tm.tm_year == now_tm.tm_year && tm.tm_mon == now_tm.tm_mon) || age < 2419200) {
    strftime(s, sizeof s, "%a%d", &tm);
  } else if ((tm.tm_year == now_tm.tm_year && tm.tm_mon < now_tm.tm_mon) ||
             (tm.tm_year == now_tm.tm_year - 1 && tm.tm_mon > now_tm.tm_mon)) {
    strftime(s, sizeof s, "%d%b", &tm);
  } else {
    strftime(s, sizeof s, "%h%y", &tm);
  }
  return xstrdup(s);
}

// Option trees hold only the options of the table (under their own or an older name), each in
// the trees of its scope, and user options ("@..."), which may be in any. Most names a format
// looks up are variables, not options: telling them apart, and an option's scope, spares walking
// six trees and their parents for each. Names with a character no option name has are refused
// before the table is asked. The scopes an unknown name may have are 0; any scope for "@...".
static int format_option_scope(const char *key) {
  static const std::unordered_map<std::string_view, int> *scopes;
  static bool name_chars[256];
  if (*key == '@')
    return ~0;
  if (scopes == nullptr) {
    auto *map = new std::unordered_map<std::string_view, int>();
    for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++)
      (*map)[oe->name] |= oe->scope;
    for (const struct options_name_map *nm = options_other_names; nm->from != nullptr; nm++) {
      auto it = map->find(nm->to);
      (*map)[nm->from] |= it != map->end() ? it->second : ~0;
    }
    for (auto &it : *map) {
      for (char ch : it.first)
        name_chars[(unsigned char)ch] = true;
    }
    scopes = map;
  }
  size_t len = 0;
  while (key[len] != '\0' && key[len] != '[') {
    if (!name_chars[(unsigned char)key[len]])
      return 0;
    len++;
  }
  auto it = scopes->find(std::string_view(key, len));
  return it != scopes->end() ? it->second : 0;
}

static char *format_option_value(struct format_tree *ft, const char *key) {
  int scope = format_option_scope(key);
  if (scope == 0)
    return nullptr;
  struct options *trees[6] = {global_options, nullptr, nullptr, global_w_options, nullptr,
                              global_s_options};
  static const int tree_scopes[6] = {
      OPTIONS_TABLE_SERVER,
      OPTIONS_TABLE_WINDOW | OPTIONS_TABLE_PANE,
      OPTIONS_TABLE_WINDOW | OPTIONS_TABLE_PANE,
      OPTIONS_TABLE_WINDOW | OPTIONS_TABLE_PANE,
      OPTIONS_TABLE_SESSION,
      OPTIONS_TABLE_SESSION,
  };
  trees[1] = ft->wp != nullptr ? ft->wp->options : nullptr;
  trees[2] = ft->w != nullptr ? ft->w->options : nullptr;
  if (ft->s != nullptr)
    trees[4] = ft->s->options;
  // Without an index the name is the key itself: no need to parse (and copy) it for each tree.
  int indexed = strchr(key, '[') != nullptr;
  for (int i = 0; i < 6; i++) {
    struct options *oo = trees[i];
    if (oo == nullptr || !(scope & tree_scopes[i]))
      continue;
    char *idx = nullptr;
    struct options_entry *o = indexed ? options_parse_get(oo, key, &idx, 0) : options_get(oo, key);
    if (o == nullptr) {
      free(idx);
      continue;
    }
    char *value = options_to_string(o, idx, 1);
    free(idx);
    return value;
  }
  return nullptr;
}

char *format_lookup(struct format_tree *ft, const char *key, uint64_t modifiers,
                    const char *time_format) {
  char *found = format_option_value(ft, key);
  time_t t = 0;
  int have = found != nullptr;

  if (!have) {
    const struct format_table_entry *fte = format_table_get(key);
    if (fte != nullptr) {
      have = 1;
      if (fte->type == FORMAT_TABLE_TIME) {
        struct timeval *tv = (struct timeval *)fte->cb(ft);
        if (tv != nullptr)
          t = tv->tv_sec;
      } else
        found = (char *)fte->cb(ft);
    }
  }
  if (!have) {
    struct format_entry *fe = format_entry_lookup(ft, key);
    if (fe != nullptr) {
      have = 1;
      if (fe->time != 0)
        t = fe->time;
      else {
        if (fe->value == nullptr && fe->cb != nullptr) {
          fe->value = (char *)fe->cb(ft);
          if (fe->value == nullptr)
            fe->value = xstrdup("");
        }
        if (fe->value != nullptr)
          found = xstrdup(fe->value);
      }
    }
  }
  if (!have && !(modifiers & FORMAT_TIMESTRING)) {
    struct environ_entry *envent = nullptr;
    if (ft->s != nullptr && ft->s->environ != nullptr)
      envent = environ_find(ft->s->environ, key);
    if (envent == nullptr && global_environ != nullptr)
      envent = environ_find(global_environ, key);
    if (envent != nullptr && envent->value != nullptr)
      found = xstrdup(envent->value);
  }

  if (modifiers & FORMAT_TIMESTRING) {
    if (t == 0 && found != nullptr) {
      const char *errstr;
      t = (time_t)strtonum(found, 0, LLONG_MAX, &errstr);
      if (errstr != nullptr)
        t = 0;
    }
    free(found);
    if (t == 0)
      return nullptr;
    if (modifiers & FORMAT_RELATIVE)
      return format_relative_time(t);
    if (modifiers & FORMAT_ELAPSED)
      return format_printf("%ld", (long)(time(nullptr) - t));
    if (modifiers & FORMAT_PRETTY)
      return format_pretty_time(t, 0);
    if (time_format != nullptr) {
      struct tm tm;
      char s[512];
      localtime_r(&t, &tm);
      if (strftime(s, sizeof s, time_format, &tm) == 0)
        s[0] = '\0';
      return xstrdup(s);
    }
    char s[64];
    if (ctime_r(&t, s) == nullptr)
      return xstrdup("");
    s[strcspn(s, "\n")] = '\0';
    return xstrdup(s);
  }

  if (t != 0)
    found = format_printf("%lld", (long long)t);
  else if (found == nullptr)
    return nullptr;

  if (modifiers & FORMAT_BASENAME) {
    char *copy = xstrdup(found);
    char *saved = xstrdup(basename(copy));
    free(copy);
    free(found);
    found = saved;
  }
  if (modifiers & FORMAT_DIRNAME) {
    char *copy = xstrdup(found);
    char *saved = xstrdup(dirname(copy));
    free(copy);
    free(found);
    found = saved;
  }
  char *quoted = nullptr;
  if (modifiers & FORMAT_QUOTE_SHELL)
    quoted = format_quote_shell(found);
  else if (modifiers & FORMAT_QUOTE_SINGLE)
    quoted = format_quote_single(found);
  else if (modifiers & FORMAT_QUOTE_STYLE)
    quoted = format_quote_style(found);
  else if (modifiers & FORMAT_QUOTE_ARGS)
    quoted = args_escape(found);
  if (quoted != nullptr) {
    free(found);
    found = quoted;
  }
  return found;
}

// Splits at the first "," outside nested formats; both sides are expanded.
static int format_split_pair(struct format_expand_state *es, const char *s, char **left,
                             char **right) {
  const char *comma = format_skip1(es, s, ",");
  if (comma == nullptr)
    return -1;
  char *l = xstrndup(s, comma - s);
  *left = format_expand1(es, l);
  free(l);
  *right = format_expand1(es, comma + 1);
  return 0;
}

enum format_expr_op { EQ, NE, GT, GE, LT, LE, ADD, SUB, MUL, DIV, MOD };

static char *format_replace_expression(struct format_modifier *mexp,
                                       struct format_expand_state *es, const char *copy) {
  int argc = mexp->argc;
  int use_fp = 0;
  int prec = 0;
  enum format_expr_op op;
  const char *o = mexp->argv[0];

  if (strcmp(o, "+") == 0)
    op = ADD;
  else if (strcmp(o, "-") == 0)
    op = SUB;
  else if (strcmp(o, "*") == 0)
    op = MUL;
  else if (strcmp(o, "/") == 0)
    op = DIV;
  else if (strcmp(o, "%") == 0 || strcmp(o, "m") == 0)
    op = MOD;
  else if (strcmp(o, "==") == 0)
    op = EQ;
  else if (strcmp(o, "!=") == 0)
    op = NE;
  else if (strcmp(o, ">") == 0)
    op = GT;
  else if (strcmp(o, "<") == 0)
    op = LT;
  else if (strcmp(o, ">=") == 0)
    op = GE;
  else if (strcmp(o, "<=") == 0)
    op = LE;
  else {
    format_log(es, "expression has no valid operator: '%s'", o);
    return nullptr;
  }

  if (argc >= 2 && strchr(mexp->argv[1], 'f') != nullptr) {
    use_fp = 1;
    prec = 2;
  }
  if (argc >= 3) {
    const char *errstr;
    prec = (int)strtonum(mexp->argv[2], -100, 100, &errstr);
    if (errstr != nullptr) {
      format_log(es, "expression precision %s: %s", errstr, mexp->argv[2]);
      return nullptr;
    }
  }

  char *left, *right;
  if (format_split_pair(es, copy, &left, &right) != 0) {
    format_log(es, "expression syntax error");
    return nullptr;
  }

  char *end;
  char *result = nullptr;
  double mleft = strtod(left, &end);
  if (*left == '\0' || *end != '\0') {
    format_log(es, "expression left side is invalid: %s", left);
    goto fail;
  }
  {
    double mright = strtod(right, &end);
    if (*right == '\0' || *end != '\0') {
      format_log(es, "expression right side is invalid: %s", right);
      goto fail;
    }
    if (!use_fp) {
      mleft = trunc(mleft);
      mright = trunc(mright);
    }
    format_log(es, "expression left side is: %.*f", prec, mleft);
    format_log(es, "expression right side is: %.*f", prec, mright);

    double r = 0;
    switch (op) {
    case ADD:
      r = mleft + mright;
      break;
    case SUB:
      r = mleft - mright;
      break;
    case MUL:
      r = mleft * mright;
      break;
    case DIV:
      r = mleft / mright;
      break;
    case MOD:
      r = fmod(mleft, mright);
      break;
    case EQ:
      r = fabs(mleft - mright) < 1e-9;
      break;
    case NE:
      r = fabs(mleft - mright) > 1e-9;
      break;
    case GT:
      r = mleft > mright;
      break;
    case GE:
      r = mleft >= mright;
      break;
    case LT:
      r = mleft < mright;
      break;
    case LE:
      r = mleft <= mright;
      break;
    }
    if (!use_fp)
      r = trunc(r);
    // A huge precision of a huge value is bounded by printf itself; nothing here can overflow.
    result = format_printf("%.*f", prec, r);
    format_log(es, "expression result is %s", result);
  }
fail:
  free(right);
  free(left);
  return result;
}

static char *format_search(struct format_modifier *fm, struct window_pane *wp, const char *s) {
  int ignore = 0, regex = 0;
  if (fm->argc >= 1) {
    ignore = strchr(fm->argv[0], 'i') != nullptr;
    regex = strchr(fm->argv[0], 'r') != nullptr;
  }
  return format_printf("%u", window_pane_search(wp, s, regex, ignore));
}

static char *format_match(struct format_modifier *fm, const char *pattern, const char *text) {
  const char *s = "";
  if (fm->argc >= 1)
    s = fm->argv[0];

  if (strchr(s, 'p') != nullptr || strchr(s, 'z') != nullptr) {
    unsigned int width = format_width(text);
    if (width == 0)
      width = 1;
    unsigned char *bits = fuzzy_match(pattern, text, width, nullptr);
    if (strchr(s, 'z') != nullptr && strchr(s, 'p') == nullptr) {
      free(bits);
      return xstrdup(bits != nullptr ? "1" : "0");
    }
    if (bits == nullptr)
      return xstrdup("");
    char *out = xstrdup("");
    for (unsigned int i = 0; i < width; i++) {
      if (!(bits[i / 8] & (1 << (i % 8))))
        continue;
      char *next = format_printf(*out == '\0' ? "%s%u" : "%s,%u", out, i);
      free(out);
      out = next;
    }
    free(bits);
    return out;
  }
  if (strchr(s, 'r') != nullptr) {
    int flags = REG_EXTENDED | REG_NOSUB;
    if (strchr(s, 'i') != nullptr)
      flags |= REG_ICASE;
    regex_t r;
    if (regcomp(&r, pattern, flags) != 0)
      return xstrdup("0");
    int matched = regexec(&r, text, 0, nullptr, 0) == 0;
    regfree(&r);
    return xstrdup(matched ? "1" : "0");
  }
  int flags = 0;
  if (strchr(s, 'i') != nullptr)
    flags |= FNM_CASEFOLD;
  return xstrdup(fnmatch(pattern, text, flags) == 0 ? "1" : "0");
}

static char *format_sub(struct format_modifier *fm, const char *text, const char *pattern,
                        const char *with) {
  int flags = REG_EXTENDED;
  if (fm->argc >= 3 && strchr(fm->argv[2], 'i') != nullptr)
    flags |= REG_ICASE;
  char *value = regsub(pattern, with, text, flags);
  if (value == nullptr)
    return xstrdup(text);
  return value;
}

// The commas of a text found one after another, from its start and then after each comma found:
// from the kept places of the text's commas when there are, else by scanning.
struct format_comma_walk {
  const char *text;
  const uint32_t *at;  // null: scan
  size_t n;
  size_t next;
};

static void format_comma_start(struct format_comma_walk *cw, const char *text) {
  cw->text = text;
  cw->next = 0;
  cw->at = format_parse_get_commas(text, strlen(text), &cw->n);
  if (cw->at != nullptr)
    format_parse_hold();
}

static void format_comma_end(struct format_comma_walk *cw) {
  if (cw->at != nullptr)
    format_parse_release();
}

// The next comma at or after from, which is the text's start or just after the last comma found.
static const char *format_comma_next(struct format_expand_state *es,
                                     struct format_comma_walk *cw, const char *from) {
  if (cw->at == nullptr)
    return format_skip1(es, from, ",");
  if (!format_scan_check(es) || cw->next == cw->n)
    return nullptr;
  return cw->text + cw->at[cw->next++];
}

static char *format_bool_op(struct format_expand_state *es, const char *copy, int is_and) {
  const char *cp = copy;
  int result = is_and;
  struct format_comma_walk cw;
  format_comma_start(&cw, copy);
  for (;;) {
    const char *end = format_comma_next(es, &cw, cp);
    char *operand = end != nullptr ? xstrndup(cp, end - cp) : xstrdup(cp);
    char *value = format_expand1(es, operand);
    free(operand);
    format_log(es, "operator %s has operand: %s", is_and ? "&&" : "||", value);
    int truth = format_true(value);
    free(value);
    if (is_and && !truth) {
      result = 0;
      break;
    }
    if (!is_and && truth) {
      result = 1;
      break;
    }
    if (end == nullptr)
      break;
    cp = end + 1;
  }
  format_comma_end(&cw);
  return xstrdup(result ? "1" : "0");
}

// A copy of n bytes of s, NUL-terminated, in a small buffer of the caller's when it fits: the
// pieces of a status line are copied many times per redraw and are mostly short.
#define FORMAT_SMALL_COPY 256
static char *format_copy_small(char *small, const char *s, size_t n) {
  char *out = n < FORMAT_SMALL_COPY ? small : (char *)xmalloc(n + 1);
  memcpy(out, s, n);
  out[n] = '\0';
  return out;
}

static void format_free_small(char *small, char *copy) {
  if (copy != small)
    free(copy);
}

// With shell, the chosen branch is expanded as the format's own text of a shell command.
static char *format_conditional1(struct format_expand_state *es, const char *copy,
                                 uint64_t modifiers, const char *time_format,
                                 struct format_shell_state *shell, struct format_comma_walk *cw) {
  struct format_tree *ft = es->ft;
  const char *cp = copy + 1;
  for (;;) {
    const char *cond_end = format_comma_next(es, cw, cp);
    if (cond_end == nullptr) {
      format_log(es, "no condition matched in '%s'; using last arg", copy + 1);
      es->shell = shell;
      char *result = format_expand1(es, cp);
      es->shell = nullptr;
      return result;
    }
    char condition_small[FORMAT_SMALL_COPY];
    char *condition = format_copy_small(condition_small, cp, cond_end - cp);
    format_log(es, "condition is: %s", condition);
    char *value = format_lookup(ft, condition, modifiers, time_format);
    if (value == nullptr) {
      value = format_expand1(es, condition);
      if (strcmp(value, condition) == 0) {
        format_log(es, "condition '%s' not found; assuming false", condition);
        free(value);
        value = nullptr;
      }
    } else
      format_log(es, "condition '%s' found: %s", condition, value);
    int truth = format_true(value);
    free(value);

    const char *branch = cond_end + 1;
    const char *branch_end = format_comma_next(es, cw, branch);
    if (truth) {
      format_log(es, "condition '%s' is true", condition);
      format_free_small(condition_small, condition);
      char text_small[FORMAT_SMALL_COPY];
      char *text = format_copy_small(
          text_small, branch, branch_end != nullptr ? (size_t)(branch_end - branch) : strlen(branch));
      es->shell = shell;
      char *result = format_expand1(es, text);
      es->shell = nullptr;
      format_free_small(text_small, text);
      return result;
    }
    format_log(es, "condition '%s' is false", condition);
    format_free_small(condition_small, condition);
    if (branch_end == nullptr) {
      format_log(es, "no condition matched in '%s'; using empty string", copy + 1);
      return xstrdup("");
    }
    cp = branch_end + 1;
  }
}

static char *format_conditional(struct format_expand_state *es, const char *copy,
                                uint64_t modifiers, const char *time_format,
                                struct format_shell_state *shell) {
  struct format_comma_walk cw;
  format_comma_start(&cw, copy + 1);
  char *value = format_conditional1(es, copy, modifiers, time_format, shell, &cw);
  format_comma_end(&cw);
  return value;
}

static char *format_repeat(struct format_expand_state *es, const char *copy, int *failed) {
  char *left, *right;
  if (format_split_pair(es, copy, &left, &right) != 0) {
    format_log(es, "repeat syntax error: %s", copy);
    *failed = 1;
    return nullptr;
  }
  const char *errstr;
  long long n = strtonum(right, 1, FORMAT_REPEAT_MAX_COUNT, &errstr);
  char *value;
  if (errstr != nullptr)
    value = xstrdup("");
  else if (*left != '\0' && n > (long long)(FORMAT_REPEAT_MAX_BYTES / strlen(left))) {
    format_log(es, "repeat is too long: %s", left);
    value = xstrdup("");
  } else {
    size_t len = strlen(left);
    value = (char *)xmalloc(len * n + 1);
    for (long long i = 0; i < n; i++)
      memcpy(value + i * len, left, len);
    value[len * n] = '\0';
  }
  free(right);
  free(left);
  return value;
}

// One cycle timer per client: a status line showing "A" values is redrawn 100 ms later, so the
// next part appears in step with the clock. Timers go with the client (format_lost_client).
static std::map<struct client *, struct event *> format_cycle_timers;

static void format_cycle_timer_fired(int, short, void *arg) {
  struct client *c = (struct client *)arg;
  c->flags |= CLF_REDRAW_STATUS;
}

static void format_cycle_start(struct client *c) {
  struct event *ev;
  auto it = format_cycle_timers.find(c);
  if (it == format_cycle_timers.end()) {
    ev = evtimer_new(osdep_event_base(), format_cycle_timer_fired, c);
    if (ev == nullptr)
      return;
    format_cycle_timers.emplace(c, ev);
  } else
    ev = it->second;
  if (!evtimer_pending(ev, nullptr)) {
    struct timeval tv = {0, 100000};
    evtimer_add(ev, &tv);
  }
}

void format_cycle_lost_client(struct client *c) {
  auto it = format_cycle_timers.find(c);
  if (it == format_cycle_timers.end())
    return;
  event_free(it->second);
  format_cycle_timers.erase(it);
}

static char *format_cycle(struct format_expand_state *es, const char *copy,
                          unsigned int interval) {
  struct format_tree *ft = es->ft;
  if (!(ft->flags & FORMAT_STATUS_LINE) || (es->flags & FORMAT_EXPAND_NOCYCLE) || *copy == '\0')
    return xstrdup("");
  unsigned int n = 1;
  for (const char *cp = copy; *cp != '\0'; cp++) {
    if (*cp == ',')
      n++;
  }
  unsigned int idx = (unsigned int)((es->start_ms / (100ULL * interval)) % n);
  const char *cp = copy;
  for (unsigned int i = 0; i < idx; i++)
    cp = strchr(cp, ',') + 1;
  size_t len = strcspn(cp, ",");
  char *value = xstrndup(cp, len);
  if (n >= 2 && ft->client != nullptr && osdep_event_base() != nullptr)
    format_cycle_start(ft->client);
  format_log(es, "cycle '%s' is: %s", copy, value);
  return value;
}

static char *format_colour(struct format_tree *ft, const char *s, uint64_t modifiers) {
  if (modifiers & (FORMAT_COLOUR_FG | FORMAT_COLOUR_BG)) {
    if (strcasecmp(s, "none") == 0)
      return xstrdup("\033[0m");
    int c = colour_fromstring(s);
    if (c == -1)
      return xstrdup("");
    const char *esc = colour_toescape(ft->c, c, (modifiers & FORMAT_COLOUR_BG) != 0);
    return xstrdup(esc != nullptr ? esc : "");
  }
  int c = colour_fromstring(s);
  if (c == -1)
    return xstrdup("");
  c = colour_force_rgb(c);
  if (c == -1)
    return xstrdup("");
  return format_printf("%06x", (unsigned int)(c & 0xffffff));
}

static char *format_client_query(struct format_tree *ft, const char *body, uint64_t modifiers) {
  char *value = nullptr;
  if (!format_client_usable(ft->c))
    return xstrdup("");
  if (modifiers & FORMAT_CAPABILITY)
    value = xstrdup(format_client_has_capability(ft->c, body) ? "1" : "0");
  if (modifiers & FORMAT_FEATURE) {
    free(value);
    value = xstrdup(format_client_has_feature(ft->c, body) ? "1" : "0");
  }
  if (modifiers & FORMAT_CLIENT_ENV) {
    free(value);
    const char *env = format_client_environ(ft->c, body);
    value = xstrdup(env != nullptr ? env : "");
  }
  return value;
}

// The sort a session, window or client loop's argument asks for: "i" by index (index_order, also
// the default), "n" by name, "t" by activity, and "r" reversed.
static struct format_sort_state format_loop_sort_from(const struct format_modifier *fm,
                                                      enum format_sort_order index_order) {
  struct format_sort_state sort = {index_order, 0};
  if (fm->argc >= 1) {
    const char *a = fm->argv[0];
    if (strchr(a, 'i') != nullptr)
      sort.order = index_order;
    else if (strchr(a, 'n') != nullptr)
      sort.order = FORMAT_SORT_NAME;
    else if (strchr(a, 't') != nullptr)
      sort.order = FORMAT_SORT_ACTIVITY;
    sort.reversed = strchr(a, 'r') != nullptr;
  }
  return sort;
}

// What the modifiers of one replacement ask for, read from them in order: flags, the last
// comparison, search, expression and boolean operator given, substitutions in order, the cut and
// the padding, and the arguments of loops, cycles and times.
struct format_replace_spec {
  uint64_t modifiers = 0;
  int limit = 0, width = 0;
  char *marker = nullptr;       // put where a cut took text away
  char *time_format = nullptr;  // owned
  unsigned int cycle_interval = 1;
  struct format_modifier *cmp = nullptr, *search = nullptr, *mexp = nullptr, *bool_op = nullptr;
  struct format_modifier **sub = nullptr;  // owned
  unsigned int nsub = 0;
  const char *loop_arg = "";
  struct format_sort_state sort = {FORMAT_SORT_ORDER, 0};
};

// A modifier of one character.
static void format_read_modifier(struct format_modifier *fm, struct format_replace_spec *rs) {
  const char *errstr;
  switch (fm->modifier[0]) {
  case 'm':
  case '<':
  case '>':
    rs->cmp = fm;
    break;
  case '!':
    rs->modifiers |= FORMAT_NOT;
    break;
  case 'C':
    rs->search = fm;
    break;
  case 's':
    if (fm->argc < 2)
      break;
    rs->sub = (struct format_modifier **)xreallocarray(rs->sub, rs->nsub + 1, sizeof *rs->sub);
    rs->sub[rs->nsub++] = fm;
    break;
  case '=':
    if (fm->argc < 1)
      break;
    rs->limit = (int)strtonum(fm->argv[0], -10000, 10000, &errstr);
    if (errstr != nullptr)
      rs->limit = 0;
    if (fm->argc >= 2 && fm->argv[1] != nullptr)
      rs->marker = fm->argv[1];
    break;
  case 'p':
    if (fm->argc < 1)
      break;
    rs->width = (int)strtonum(fm->argv[0], -10000, 10000, &errstr);
    if (errstr != nullptr)
      rs->width = 0;
    break;
  case 'w':
    rs->modifiers |= FORMAT_WIDTH;
    break;
  case 'e':
    if (fm->argc < 1 || fm->argc > 3)
      break;
    rs->mexp = fm;
    break;
  case 'l':
    rs->modifiers |= FORMAT_LITERAL;
    break;
  case 'a':
    rs->modifiers |= FORMAT_CHARACTER;
    break;
  case 'b':
    rs->modifiers |= FORMAT_BASENAME;
    break;
  case 'c':
    rs->modifiers |= FORMAT_COLOUR;
    if (fm->argc >= 1) {
      if (strchr(fm->argv[0], 'f') != nullptr)
        rs->modifiers |= FORMAT_COLOUR_FG;
      if (strchr(fm->argv[0], 'b') != nullptr) {
        rs->modifiers &= ~FORMAT_COLOUR_FG;
        rs->modifiers |= FORMAT_COLOUR_BG;
      }
    }
    break;
  case 'd':
    rs->modifiers |= FORMAT_DIRNAME;
    break;
  case 'n':
    rs->modifiers |= FORMAT_LENGTH;
    break;
  case 't':
    rs->modifiers |= FORMAT_TIMESTRING;
    if (fm->argc < 1)
      break;
    if (strchr(fm->argv[0], 'p') != nullptr)
      rs->modifiers |= FORMAT_PRETTY;
    else if (strchr(fm->argv[0], 'r') != nullptr)
      rs->modifiers |= FORMAT_RELATIVE;
    else if (strchr(fm->argv[0], 'd') != nullptr)
      rs->modifiers |= FORMAT_ELAPSED;
    else if (fm->argc >= 2 && strchr(fm->argv[0], 'f') != nullptr) {
      free(rs->time_format);
      rs->time_format = format_strip_time(fm->argv[1]);
    }
    break;
  case 'q':
    if (fm->argc < 1)
      rs->modifiers |= FORMAT_QUOTE_SHELL;
    else if (strchr(fm->argv[0], 's') != nullptr)
      rs->modifiers |= FORMAT_QUOTE_SINGLE;
    else if (strchr(fm->argv[0], 'e') != nullptr || strchr(fm->argv[0], 'h') != nullptr)
      rs->modifiers |= FORMAT_QUOTE_STYLE;
    else if (strchr(fm->argv[0], 'a') != nullptr)
      rs->modifiers |= FORMAT_QUOTE_ARGS;
    break;
  case 'E':
    rs->modifiers |= FORMAT_EXPAND;
    break;
  case 'T':
    rs->modifiers |= FORMAT_EXPANDTIME;
    break;
  case 'I':
    if (fm->argc < 1)
      break;
    if (strchr(fm->argv[0], 'c') != nullptr)
      rs->modifiers |= FORMAT_CAPABILITY;
    if (strchr(fm->argv[0], 'f') != nullptr)
      rs->modifiers |= FORMAT_FEATURE;
    if (strchr(fm->argv[0], 'e') != nullptr)
      rs->modifiers |= FORMAT_CLIENT_ENV;
    break;
  case 'N':
    if (fm->argc < 1 || strchr(fm->argv[0], 'w') != nullptr)
      rs->modifiers |= FORMAT_WINDOW_NAME;
    else if (strchr(fm->argv[0], 's') != nullptr)
      rs->modifiers |= FORMAT_SESSION_NAME;
    break;
  case 'S':
    rs->modifiers |= FORMAT_SESSIONS;
    rs->sort = format_loop_sort_from(fm, FORMAT_SORT_INDEX);
    break;
  case 'W':
  case 'L':
    rs->modifiers |= fm->modifier[0] == 'W' ? FORMAT_WINDOWS : FORMAT_CLIENTS;
    rs->sort = format_loop_sort_from(fm, FORMAT_SORT_ORDER);
    break;
  case 'P':
    rs->modifiers |= FORMAT_PANES;
    rs->sort = {FORMAT_SORT_CREATION, 0};
    if (fm->argc >= 1) {
      const char *a = fm->argv[0];
      if (strchr(a, 'i') != nullptr)
        rs->sort.order = FORMAT_SORT_INDEX;
      else if (strchr(a, 'z') != nullptr)
        rs->sort.order = FORMAT_SORT_Z;
      rs->sort.reversed = strchr(a, 'r') != nullptr;
    }
    break;
  case 'O':
    rs->modifiers |= FORMAT_OPTIONS;
    rs->loop_arg = fm->argc >= 1 ? fm->argv[0] : "";
    break;
  case 'V':
    rs->modifiers |= FORMAT_ENVIRON;
    rs->loop_arg = fm->argc >= 1 ? fm->argv[0] : "";
    break;
  case 'R':
    rs->modifiers |= FORMAT_REPEAT;
    break;
  case 'A':
    rs->modifiers |= FORMAT_CYCLE;
    rs->cycle_interval = 1;
    if (fm->argc >= 1) {
      rs->cycle_interval = (unsigned int)strtonum(fm->argv[0], 1, 100, &errstr);
      if (errstr != nullptr)
        rs->cycle_interval = 1;
    }
    break;
  }
}

static void format_read_modifiers(struct format_expand_state *es, struct format_modifier *list,
                                  unsigned int count, struct format_replace_spec *rs) {
  for (unsigned int i = 0; i < count; i++) {
    struct format_modifier *fm = &list[i];
    if (log_get_level() || (es->ft->flags & FORMAT_TRACE)) {
      format_log(es, "modifier %u is %s", i, fm->modifier);
      for (int j = 0; j < fm->argc; j++)
        format_log(es, "modifier %u argument %d: %s", i, j, fm->argv[j]);
    }
    if (fm->size == 1) {
      format_read_modifier(fm, rs);
    } else if (fm->size == 2) {
      if (strcmp(fm->modifier, "||") == 0 || strcmp(fm->modifier, "&&") == 0)
        rs->bool_op = fm;
      else if (strcmp(fm->modifier, "!!") == 0)
        rs->modifiers |= FORMAT_NOT_NOT;
      else
        rs->cmp = fm;
    }
  }
}

// A comparison of the two halves of copy, expanded: "1" or "0", or the match's answer; nullptr
// when copy is not two halves.
static char *format_compare(struct format_expand_state *es, struct format_modifier *cmp,
                            const char *copy) {
  char *left, *right;
  if (format_split_pair(es, copy, &left, &right) != 0) {
    format_log(es, "compare %s syntax error: %s", cmp->modifier, copy);
    return nullptr;
  }
  format_log(es, "compare %s left is: %s", cmp->modifier, left);
  format_log(es, "compare %s right is: %s", cmp->modifier, right);
  int r = strcmp(left, right);
  const char *m = cmp->modifier;
  char *value;
  if (strcmp(m, "==") == 0)
    value = xstrdup(r == 0 ? "1" : "0");
  else if (strcmp(m, "!=") == 0)
    value = xstrdup(r != 0 ? "1" : "0");
  else if (strcmp(m, "<") == 0)
    value = xstrdup(r < 0 ? "1" : "0");
  else if (strcmp(m, ">") == 0)
    value = xstrdup(r > 0 ? "1" : "0");
  else if (strcmp(m, "<=") == 0)
    value = xstrdup(r <= 0 ? "1" : "0");
  else if (strcmp(m, ">=") == 0)
    value = xstrdup(r >= 0 ? "1" : "0");
  else
    value = format_match(cmp, left, right);
  free(right);
  free(left);
  return value;
}

// The value of a replacement whose modifiers ask the client, the time, the records or the pane
// rather than for a variable: set in *value (nullptr when it fails) and true, or false when the
// modifiers ask for none of these.
static bool format_value_from_source(struct format_expand_state *es, const char *copy,
                                     const struct format_replace_spec *rs, char **value) {
  struct format_tree *ft = es->ft;
  const uint64_t modifiers = rs->modifiers;
  const char *errstr;
  if (modifiers & (FORMAT_CAPABILITY | FORMAT_FEATURE | FORMAT_CLIENT_ENV)) {
    *value = format_client_query(ft, copy, modifiers);
  } else if (modifiers & FORMAT_CYCLE) {
    *value = format_cycle(es, copy, rs->cycle_interval);
  } else if (modifiers & FORMAT_LITERAL) {
    *value = format_strip(es, copy);
    format_log(es, "literal string is '%s'", *value);
  } else if (modifiers & FORMAT_CHARACTER) {
    char *n = format_expand1(es, copy);
    long long c = strtonum(n, 32, 126, &errstr);
    *value = errstr == nullptr ? format_printf("%c", (int)c) : xstrdup("");
    free(n);
  } else if (modifiers & FORMAT_COLOUR) {
    char *n = format_expand1(es, copy);
    *value = format_colour(ft, n, modifiers);
    free(n);
  } else if (modifiers & FORMAT_LOOP_ANY) {
    struct format_sort_state sort = rs->sort;
    if (modifiers & FORMAT_SESSIONS)
      *value = format_loop_sessions(es, copy, &sort);
    else if (modifiers & FORMAT_WINDOWS)
      *value = format_loop_windows(es, copy, &sort);
    else if (modifiers & FORMAT_PANES)
      *value = format_loop_panes(es, copy, &sort);
    else if (modifiers & FORMAT_CLIENTS)
      *value = format_loop_clients(es, copy, &sort);
    else if (modifiers & FORMAT_OPTIONS)
      *value = format_loop_options(es, copy, rs->loop_arg);
    else
      *value = format_loop_environ(es, copy, rs->loop_arg);
  } else if (modifiers & FORMAT_WINDOW_NAME) {
    if (ft->s == nullptr) {
      format_log(es, "window name but no session");
      *value = nullptr;
      return true;
    }
    char *n = format_expand1(es, copy);
    *value = xstrdup(format_session_has_window(ft->s, n) ? "1" : "0");
    free(n);
  } else if (modifiers & FORMAT_SESSION_NAME) {
    char *n = format_expand1(es, copy);
    *value = xstrdup(session_find(n) != nullptr ? "1" : "0");
    free(n);
  } else if (rs->search != nullptr) {
    char *n = format_expand1(es, copy);
    if (ft->wp == nullptr) {
      format_log(es, "search '%s' but no pane", n);
      *value = xstrdup("0");
    } else {
      *value = format_search(rs->search, ft->wp, n);
      format_log(es, "search '%s' pane %%%u", n, ft->wp->id);
    }
    free(n);
  } else if (modifiers & FORMAT_REPEAT) {
    int failed = 0;
    *value = format_repeat(es, copy, &failed);
    if (failed)
      *value = nullptr;
  } else {
    return false;
  }
  return true;
}

// The value of a replacement: from its source, a truth, a comparison, a conditional's branch, an
// expression, an inner format, or else the variable copy names; nullptr when it fails. *own_text
// says the value is a conditional's branch, the format's own text expanded where it stands.
static char *format_replace_value(struct format_expand_state *es, const char *copy,
                                  const struct format_replace_spec *rs,
                                  struct format_shell_state *shell, int *own_text) {
  const uint64_t modifiers = rs->modifiers;
  char *value;
  if (format_value_from_source(es, copy, rs, &value))
    return value;
  if (modifiers & (FORMAT_NOT | FORMAT_NOT_NOT)) {
    char *n = format_expand1(es, copy);
    int truth = format_true(n);
    if (modifiers & FORMAT_NOT)
      truth = !truth;
    value = xstrdup(truth ? "1" : "0");
    free(n);
    return value;
  }
  if (rs->bool_op != nullptr)
    return format_bool_op(es, copy, rs->bool_op->modifier[0] == '&');
  if (rs->cmp != nullptr)
    return format_compare(es, rs->cmp, copy);
  if (*copy == '?') {
    // A branch changed afterwards (cut, padded, substituted) could cut through its quoting: it
    // is then a value like any other.
    *own_text = shell != nullptr && rs->nsub == 0 && rs->limit == 0 && rs->width == 0 &&
                !(modifiers & (FORMAT_EXPAND | FORMAT_EXPANDTIME | FORMAT_LENGTH | FORMAT_WIDTH));
    return format_conditional(es, copy, modifiers, rs->time_format,
                              *own_text ? shell : nullptr);
  }
  if (rs->mexp != nullptr) {
    value = format_replace_expression(rs->mexp, es, copy);
    return value != nullptr ? value : xstrdup("");
  }
  if (strstr(copy, "#{") != nullptr) {
    format_log(es, "expanding inner format '%s'", copy);
    return format_expand1(es, copy);
  }
  // The flags written for drawing already double their "#"; a drawn line escapes the raw ones.
  if (shell != nullptr && shell->display && strcmp(copy, "window_flags") == 0)
    copy = "window_raw_flags";
  value = format_lookup(es->ft, copy, modifiers, rs->time_format);
  if (value == nullptr) {
    format_log(es, "format '%s' not found", copy);
    value = xstrdup("");
  } else
    format_log(es, "format '%s' found: %s", copy, value);
  return value;
}

// What the modifiers do to a value once it is known, in order: expanded again, substituted, cut,
// padded, and replaced by its length or width. Takes value and returns what it becomes.
static char *format_finish_value(struct format_expand_state *es, char *value,
                                 const struct format_replace_spec *rs) {
  const uint64_t modifiers = rs->modifiers;
  if (modifiers & FORMAT_EXPAND) {
    char *n = format_expand1(es, value);
    free(value);
    value = n;
  } else if (modifiers & FORMAT_EXPANDTIME) {
    struct format_expand_state next;
    format_copy_state(&next, es, FORMAT_EXPAND_TIME);
    char *n = format_expand1(&next, value);
    free(value);
    value = n;
  }
  for (unsigned int i = 0; i < rs->nsub; i++) {
    char *pattern = format_expand1(es, rs->sub[i]->argv[0]);
    char *with = format_expand1(es, rs->sub[i]->argv[1]);
    char *n = format_sub(rs->sub[i], value, pattern, with);
    format_log(es, "substitute '%s' to '%s': %s", pattern, with, n);
    free(pattern);
    free(with);
    free(value);
    value = n;
  }
  const int limit = rs->limit, width = rs->width;
  if (limit != 0) {
    // A positive limit keeps the start and marks the cut after it; a negative one keeps the end.
    char *n = limit > 0 ? format_trim_left(value, (unsigned int)limit)
                        : format_trim_right(value, (unsigned int)-limit);
    if (rs->marker != nullptr && strcmp(n, value) != 0) {
      free(value);
      if (limit > 0)
        xasprintf(&value, "%s%s", n, rs->marker);
      else
        xasprintf(&value, "%s%s", rs->marker, n);
    } else {
      free(value);
      value = xstrdup(n);
    }
    free(n);
    format_log(es, "applied length limit %d: %s", limit, value);
  }
  if (width > 0) {
    char *n = format_pad(value, (unsigned int)width, 0);
    free(value);
    value = n;
    format_log(es, "applied padding width %d: %s", width, value);
  } else if (width < 0) {
    char *n = format_pad(value, (unsigned int)-width, 1);
    free(value);
    value = n;
    format_log(es, "applied padding width %d: %s", width, value);
  }
  if (modifiers & FORMAT_LENGTH) {
    char *n = format_printf("%zu", strlen(value));
    free(value);
    value = n;
    format_log(es, "replacing with length: %s", value);
  }
  if (modifiers & FORMAT_WIDTH) {
    char *n = format_printf("%u", format_width(value));
    free(value);
    value = n;
    format_log(es, "replacing with width: %s", value);
  }
  return value;
}

// Appends value at *off of the buffer, which grows by doubling.
static void format_append(char **buf, size_t *len, size_t *off, const char *value) {
  size_t valuelen = strlen(value);
  while (*len - *off < valuelen + 1) {
    *buf = (char *)xreallocarray(*buf, 2, *len);
    *len *= 2;
  }
  memcpy(*buf + *off, value, valuelen);
  *off += valuelen;
}

// Replaces one #{...} whose text (modifiers and body) is key: its modifiers are read, its value
// worked out and finished, and the result appended to the buffer; -1 when it fails.
static int format_replace(struct format_expand_state *es, const char *key, size_t keylen,
                          char **buf, size_t *len, size_t *off) {
  char copy_small[FORMAT_SMALL_COPY];
  char *copy0 = format_copy_small(copy_small, key, keylen);
  const char *copy = copy0;
  struct format_replace_spec rs;
  // Everything worked out here is a value; only a conditional's chosen branch is the format's
  // own text again, expanded where it stands.
  struct format_shell_state *shell = es->shell;
  int own_text = 0;
  es->shell = nullptr;

  unsigned int count;
  struct format_modifier *list = format_build_modifiers(es, &copy, &count);
  format_read_modifiers(es, list, count, &rs);
  char *value = format_replace_value(es, copy, &rs, shell, &own_text);
  if (value != nullptr) {
    value = format_finish_value(es, value, &rs);
    es->shell = shell;
    if (shell != nullptr && !own_text) {
      char *n = format_shell_escape(shell, value);
      free(value);
      value = n;
    }
    format_append(buf, len, off, value);
    format_log(es, "replaced '%s' with '%s'", copy0, value);
    free(value);
  } else {
    es->shell = shell;
    format_log(es, "failed %s", copy0);
  }
  free(rs.sub);
  free(rs.time_format);
  format_free_modifiers(list, count);
  format_free_small(copy_small, copy0);
  return value != nullptr ? 0 : -1;
}

// Follows the shell's quoting through one character of the format's own text.
void format_shell_track(struct format_shell_state *sh, char ch) {
  if (sh->display) {
    format_display_track(sh, ch);
    return;
  }
  if (sh->depth == 0)
    sh->depth = 1;
  struct format_shell_frame *f = &sh->frames[sh->depth - 1];
  if (sh->command) {
    // The command parser: backslashes outside single quotes, and the two quotes; no nesting.
    if (sh->escaped)
      sh->escaped = 0;
    else if (f->quote != '\'' && ch == '\\')
      sh->escaped = 1;
    else if (f->quote == 0 && (ch == '\'' || ch == '"'))
      f->quote = ch;
    else if (f->quote == ch)
      f->quote = 0;
    return;
  }
  char last = sh->last;
  sh->last = ch;
  if (sh->escaped) {
    sh->escaped = 0;
    sh->last = 0;
    return;
  }
  if (f->quote == '\'') {
    if (ch == '\'')
      f->quote = 0;
    return;
  }
  if (ch == '\\') {
    sh->escaped = 1;
    return;
  }
  if (f->quote == 0 && f->closer == ')' && ch == '(') {
    f->parens++;
    return;
  }
  if (f->quote == 0 && f->closer == ')' && ch == ')') {
    if (f->parens != 0)
      f->parens--;
    else
      sh->depth--;
    return;
  }
  if (ch == '`' && f->quote != '\'' && f->closer == '`' && f->quote == 0) {
    sh->depth--;
    return;
  }
  // A command substitution starts a new quoting context, inside double quotes too.
  if ((ch == '`' || (ch == '(' && last == '$')) && sh->depth < FORMAT_SHELL_DEPTH) {
    struct format_shell_frame *n = &sh->frames[sh->depth++];
    n->quote = 0;
    n->closer = ch == '`' ? '`' : ')';
    n->parens = 0;
    return;
  }
  if (f->quote == 0 && (ch == '\'' || ch == '"'))
    f->quote = ch;
  else if (f->quote == '"' && ch == '"')
    f->quote = 0;
}

// A value escaped for the place it lands: outside quotes one single-quoted word; in double quotes
// a backslash before each of " \ $ `; in single quotes each ' as '\''.
// A value as the command parser's data: double-quoted (closing and reopening single quotes around
// it), with backslashes before " \\ $ ~, control characters as octal escapes and "#" doubled.
static char *format_command_escape(struct format_shell_state *sh, const char *value) {
  char quote = sh->frames[0].quote;
  size_t len = strlen(value);
  char *out = (char *)xmalloc(len * 4 + 5);
  char *at = out;
  if (quote == '\'')
    *at++ = '\'';
  if (quote != '"')
    *at++ = '"';
  for (const char *cp = value; *cp != '\0'; cp++) {
    u_char ch = (u_char)*cp;
    if (ch == '#') {
      *at++ = '#';
      *at++ = '#';
    } else if (ch == '"' || ch == '\\' || ch == '$' || ch == '~') {
      *at++ = '\\';
      *at++ = (char)ch;
    } else if (ch < 0x20 || ch == 0x7f) {
      at += sprintf(at, "\\%03o", ch);
    } else {
      *at++ = (char)ch;
    }
  }
  if (quote != '"')
    *at++ = '"';
  if (quote == '\'')
    *at++ = '\'';
  *at = '\0';
  return out;
}

char *format_shell_escape(struct format_shell_state *sh, const char *value) {
  if (sh->display)
    return format_display_escape(sh, value);
  if (sh->depth == 0)
    sh->depth = 1;
  if (sh->command)
    return format_command_escape(sh, value);
  char quote = sh->frames[sh->depth - 1].quote;
  size_t len = strlen(value);
  char *out = (char *)xmalloc(len * 4 + 3);
  char *at = out;
  const char *cp = value;
  if (len != 0) {
    sh->last = 0;
    // A backslash of the format's own text right before the value quotes its first character.
    if (sh->escaped) {
      sh->escaped = 0;
      if (quote == 0 || strchr("\"\\$`\n", *cp) != nullptr)
        *at++ = *cp++;
    }
  }
  switch (quote) {
  case 0:
    if (*cp == '\0' && cp != value)
      break;
    *at++ = '\'';
    for (; *cp != '\0'; cp++) {
      if (*cp == '\'') {
        memcpy(at, "'\\''", 4);
        at += 4;
      } else
        *at++ = *cp;
    }
    *at++ = '\'';
    break;
  case '"':
    for (; *cp != '\0'; cp++) {
      if (strchr("\"\\$`", *cp) != nullptr)
        *at++ = '\\';
      *at++ = *cp;
    }
    break;
  default:
    for (; *cp != '\0'; cp++) {
      if (*cp == '\'') {
        memcpy(at, "'\\''", 4);
        at += 4;
      } else
        *at++ = *cp;
    }
    break;
  }
  *at = '\0';
  // Inside backquotes the shell takes a backslash before \ ` $ away before it parses the
  // command: each backquote level the value lies in gets its own backslashes.
  for (unsigned int i = sh->depth; i > 1; i--) {
    if (sh->frames[i - 1].closer != '`')
      continue;
    char *more = (char *)xmalloc(strlen(out) * 2 + 1);
    char *m = more;
    for (const char *c = out; *c != '\0'; c++) {
      if (*c == '\\' || *c == '`' || *c == '$')
        *m++ = '\\';
      *m++ = *c;
    }
    *m = '\0';
    free(out);
    out = more;
  }
  return out;
}

// Text of the format itself: copied as it is, and followed for its quoting when for a shell.
static void format_buf_literal(struct format_expand_state *es, char **buf, size_t *len,
                               size_t *off, char ch);

static void format_buf_put(char **buf, size_t *len, size_t *off, char ch) {
  while (*len - *off < 2) {
    *buf = (char *)xreallocarray(*buf, 2, *len);
    *len *= 2;
  }
  (*buf)[(*off)++] = ch;
}

static void format_buf_literal(struct format_expand_state *es, char **buf, size_t *len,
                               size_t *off, char ch) {
  if (es->shell != nullptr)
    format_shell_track(es->shell, ch);
  format_buf_put(buf, len, off, ch);
}

// Writes a value into the output, escaped when the text is for a shell.
static void format_buf_value(struct format_expand_state *es, char **buf, size_t *len,
                             size_t *off, const char *value) {
  char *escaped = es->shell != nullptr ? format_shell_escape(es->shell, value) : nullptr;
  for (const char *cp = escaped != nullptr ? escaped : value; *cp != '\0'; cp++)
    format_buf_put(buf, len, off, *cp);
  free(escaped);
}

// Appends n bytes of text.
static void format_buf_append(char **buf, size_t *len, size_t *off, const char *s, size_t n) {
  while (*len - *off < n + 1) {
    *buf = (char *)xreallocarray(*buf, 2, *len);
    *len *= 2;
  }
  memcpy(*buf + *off, s, n);
  *off += n;
}

// The command of "#(...)" run (or not) and its output appended.
static void format_expand_job(struct format_expand_state *es, const char *at, size_t n,
                              char **buf, size_t *len, size_t *off) {
  struct format_tree *ft = es->ft;
  char *cmd = xstrndup(at, n);
  format_log_at(es, "format_expand1", "found #(): %s", cmd);
  char *out;
  if ((ft->flags & FORMAT_NO_JOBS) || (es->flags & FORMAT_EXPAND_NOJOBS)) {
    out = xstrdup("");
    format_log_at(es, "format_expand1", "#() is disabled");
  } else {
    out = format_job_get(es, cmd);
    format_log_at(es, "format_expand1", "#() result: %s", out);
  }
  free(cmd);
  format_buf_value(es, buf, len, off, out);
  free(out);
}

// One level expanded from the kept steps of its text: what the scan below does, with the scans
// themselves done once. The clock is looked at where the scan would have looked at it.
static void format_expand_steps(struct format_expand_state *es, const char *fmt,
                                const struct format_step *steps, size_t nsteps, char **buf,
                                size_t *len, size_t *off) {
  // A look for a style's end stopped by the time limit finds none, and the aliases up to the
  // next look are then replaced wherever they are.
  int style_unknown = 0;
  for (size_t i = 0; i < nsteps; i++) {
    const struct format_step *st = &steps[i];
    const char *at = fmt + st->at;
    switch (st->kind) {
    case FORMAT_STEP_TEXT:
      format_buf_append(buf, len, off, at, st->len);
      break;
    case FORMAT_STEP_STYLE:
      format_log_at(es, "format_expand1", "found #*%zu[", (size_t)st->len - 1);
      format_buf_append(buf, len, off, at, st->len);
      break;
    case FORMAT_STEP_ESCAPE:
      format_log_at(es, "format_expand1", "found #%c", st->ch);
      format_buf_put(buf, len, off, st->ch);
      break;
    case FORMAT_STEP_JOB:
      format_expand_job(es, at, st->len, buf, len, off);
      break;
    case FORMAT_STEP_REF:
      if (!format_scan_check(es))
        return;
      format_log_at(es, "format_expand1", "found #{}: %.*s", (int)st->len, at);
      if (format_replace(es, at, st->len, buf, len, off) != 0)
        return;
      break;
    case FORMAT_STEP_ALIAS: {
      if (st->flags & FORMAT_STEP_FINDS_STYLE_END)
        style_unknown = !format_scan_check(es);
      if ((st->flags & FORMAT_STEP_IN_STYLE) && !style_unknown) {
        format_buf_append(buf, len, off, at, 2);
        break;
      }
      const char *alias = format_alias(st->ch);
      format_log_at(es, "format_expand1", "found #%c: %s", st->ch, alias);
      if (format_replace(es, alias, strlen(alias), buf, len, off) != 0)
        return;
      break;
    }
    }
  }
}

char *format_expand1(struct format_expand_state *es, const char *fmt) {
  struct format_tree *ft = es->ft;
  if (fmt == nullptr || *fmt == '\0')
    return xstrdup("");

  if (!format_check_time(es))
    return xstrdup("");
  if (es->loop == FORMAT_LOOP_LIMIT) {
    format_log_at(es, "format_expand1", "reached loop limit (%u)", FORMAT_LOOP_LIMIT);
    return xstrdup("");
  }
  es->loop++;
  format_log_at(es, "format_expand1", "expanding format: %s", fmt);

  char *expanded = nullptr;
  if ((es->flags & FORMAT_EXPAND_TIME) && strchr(fmt, '%') != nullptr) {
    if (es->time == 0) {
      es->time = time(nullptr);
      localtime_r(&es->time, &es->tm);
    }
    expanded = (char *)xmalloc(FORMAT_TIME_BUFFER);
    if (strftime(expanded, FORMAT_TIME_BUFFER, fmt, &es->tm) == 0) {
      format_log_at(es, "format_expand1", "format is too long");
      free(expanded);
      es->loop--;
      return xstrdup("");
    }
    if (strcmp(expanded, fmt) != 0 &&
        (log_get_level() || (ft != nullptr && (ft->flags & FORMAT_TRACE))))
      format_log_at(es, "format_expand1", "after time expanded: %s", expanded);
    fmt = expanded;
  }

  size_t len = 64, off = 0;
  char *buf = (char *)xmalloc(len);
  // The end of the last "#[" is only needed when an alias follows it, so it is found then, not
  // for every style (the long styles of a status line would be scanned twice).
  const char *style_at = nullptr, *style_end = nullptr;

  // Text for a shell is followed character by character for its quoting, and plain text is
  // copied at once: the others are expanded from their kept steps when they have them.
  if (es->shell == nullptr && strchr(fmt, '#') != nullptr) {
    size_t nsteps;
    const struct format_step *steps = format_parse_get(fmt, strlen(fmt), &nsteps);
    if (steps != nullptr) {
      format_parse_hold();
      format_expand_steps(es, fmt, steps, nsteps, &buf, &len, &off);
      format_parse_release();
      fmt = "";
    }
  }

  while (*fmt != '\0') {
    if (*fmt != '#' && es->shell == nullptr) {
      // Plain text up to the next "#" is copied whole.
      const char *next = strchr(fmt, '#');
      size_t run = next != nullptr ? (size_t)(next - fmt) : strlen(fmt);
      while (len - off < run + 1) {
        buf = (char *)xreallocarray(buf, 2, len);
        len *= 2;
      }
      memcpy(buf + off, fmt, run);
      off += run;
      fmt += run;
      continue;
    }
    if (*fmt != '#') {
      format_buf_literal(es, &buf, &len, &off, *fmt++);
      continue;
    }
    if (fmt[1] == '\0')
      break;

    size_t n = 1;
    while (fmt[n] == '#')
      n++;
    if (fmt[n] == '[') {
      style_at = fmt;
      format_log_at(es, "format_expand1", "found #*%zu[", n);
      for (size_t i = 0; i <= n; i++)
        format_buf_literal(es, &buf, &len, &off, fmt[i]);
      fmt += n + 1;
      continue;
    }
    if (n >= 2) {
      for (size_t i = 0; i < n / 2; i++)
        format_buf_literal(es, &buf, &len, &off, '#');
      fmt += n - (n % 2);
      continue;
    }

    fmt++;  // now at the character after "#"
    char ch = *fmt++;
    if (ch == ',' || ch == '}') {
      format_log_at(es, "format_expand1", "found #%c", ch);
      format_buf_literal(es, &buf, &len, &off, ch);
      continue;
    }
    if (ch == '(') {
      const char *ptr = format_job_end(fmt);
      if (ptr == nullptr)
        break;
      format_expand_job(es, fmt, ptr - fmt, &buf, &len, &off);
      fmt = ptr + 1;
      continue;
    }
    if (ch == '{') {
      const char *ptr = format_skip1(es, fmt - 2, "}");
      if (ptr == nullptr)
        break;
      format_log_at(es, "format_expand1", "found #{}: %.*s", (int)(ptr - fmt), fmt);
      if (format_replace(es, fmt, ptr - fmt, &buf, &len, &off) != 0)
        break;
      fmt = ptr + 1;
      continue;
    }
    const char *alias = nullptr;
    if (ch >= 'A' && ch <= 'Z')
      alias = format_upper[ch - 'A'];
    else if (ch >= 'a' && ch <= 'h')
      alias = format_lower[ch - 'a'];
    if (alias != nullptr && style_at != nullptr) {
      style_end = format_skip1(es, style_at, "]");
      style_at = nullptr;
    }
    if (alias != nullptr && (style_end == nullptr || fmt - 2 > style_end)) {
      format_log_at(es, "format_expand1", "found #%c: %s", ch, alias);
      if (format_replace(es, alias, strlen(alias), &buf, &len, &off) != 0)
        break;
      continue;
    }
    format_buf_literal(es, &buf, &len, &off, '#');
    format_buf_literal(es, &buf, &len, &off, ch);
  }
  buf[off] = '\0';
  free(expanded);

  format_log_at(es, "format_expand1", "result is: %s", buf);
  es->loop--;
  return buf;
}

static char *format_expand_common(struct format_tree *ft, const char *fmt, int flags) {
  // Callers without objects to describe (the command parser's conditions) pass no tree.
  struct format_tree *own = nullptr;
  if (ft == nullptr)
    ft = own = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  struct format_expand_state es;
  memset(&es, 0, sizeof es);
  es.ft = ft;
  es.start_ms = format_now_ms();
  es.flags = flags;
  char *expanded = format_expand1(&es, fmt);
  if (own != nullptr)
    format_free(own);
  return expanded;
}

char *format_expand(struct format_tree *ft, const char *fmt) {
  return format_expand_common(ft, fmt, 0);
}

char *format_expand_time(struct format_tree *ft, const char *fmt) {
  return format_expand_common(ft, fmt, FORMAT_EXPAND_TIME);
}

char *format_expand_shell(struct format_tree *ft, const char *fmt, int with_time) {
  struct format_shell_state shell;
  memset(&shell, 0, sizeof shell);
  struct format_expand_state es;
  memset(&es, 0, sizeof es);
  es.ft = ft;
  es.start_ms = format_now_ms();
  es.flags = with_time ? FORMAT_EXPAND_TIME : 0;
  es.shell = &shell;
  return format_expand1(&es, fmt);
}

char *format_expand_command(struct format_tree *ft, const char *fmt) {
  struct format_shell_state shell;
  memset(&shell, 0, sizeof shell);
  shell.command = 1;
  struct format_expand_state es;
  memset(&es, 0, sizeof es);
  es.ft = ft;
  es.start_ms = format_now_ms();
  es.flags = FORMAT_EXPAND_TIME;
  es.shell = &shell;
  return format_expand1(&es, fmt);
}

char *format_expand_display(struct format_tree *ft, const char *fmt) {
  struct format_shell_state shell;
  memset(&shell, 0, sizeof shell);
  shell.display = 1;
  struct format_expand_state es;
  memset(&es, 0, sizeof es);
  es.ft = ft;
  es.start_ms = format_now_ms();
  es.shell = &shell;
  return format_expand1(&es, fmt);
}

struct format_tree *format_create_defaults(struct cmdq_item *item, struct client *c,
                                           struct session *s, struct winlink *wl,
                                           struct window_pane *wp) {
  struct format_tree *ft;
  if (item != nullptr)
    ft = format_create(cmdq_get_client(item), item, FORMAT_NONE, 0);
  else
    ft = format_create(nullptr, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, c, s, wl, wp);
  return ft;
}

char *format_single(struct cmdq_item *item, const char *fmt, struct client *c,
                    struct session *s, struct winlink *wl, struct window_pane *wp) {
  struct format_tree *ft = format_create_defaults(item, c, s, wl, wp);
  char *expanded = format_expand(ft, fmt);
  format_free(ft);
  return expanded;
}

void format_defaults_window(struct format_tree *ft, struct window *w) {
  ft->w = w;
}

void format_defaults_paste_buffer(struct format_tree *ft, struct paste_buffer *pb) {
  ft->pb = pb;
}

void format_defaults_pane(struct format_tree *ft, struct window_pane *wp) {
  if (ft->w == nullptr)
    ft->w = wp->window;
  ft->wp = wp;
  // The application tests for this to know that clearing the scrollback is supported.
  format_add(ft, "kavro_clear_scrollback", "1");
  if (!wp->modes.empty() && wp->modes.front()->mode->formats != nullptr)
    wp->modes.front()->mode->formats(wp->modes.front(), ft);
}

void format_defaults(struct format_tree *ft, struct client *c, struct session *s,
                     struct winlink *wl, struct window_pane *wp) {
  // Which objects the tree is for, by their ids: a log of a format that went wrong says which
  // session, window and pane it was expanded against.
  if (log_get_level()) {
    if (c != nullptr && c->name != nullptr)
      log_debug("%s: c=%s", "format_defaults", c->name);
    else
      log_debug("%s: c=none", "format_defaults");
    if (s != nullptr)
      log_debug("%s: s=$%u", "format_defaults", s->id);
    else
      log_debug("%s: s=none", "format_defaults");
    if (wl != nullptr)
      log_debug("%s: wl=%u", "format_defaults", (unsigned int)wl->idx);
    else
      log_debug("%s: wl=none", "format_defaults");
    if (wp != nullptr)
      log_debug("%s: wp=%%%u", "format_defaults", wp->id);
    else
      log_debug("%s: wp=none", "format_defaults");
    if (c != nullptr && s != nullptr && c->session != s)
      log_debug("%s: session does not match", "format_defaults");
  }

  if (wp != nullptr || wl != nullptr || s == nullptr) {
    if (wp != nullptr)
      ft->kind = FORMAT_TYPE_PANE;
    else if (wl != nullptr)
      ft->kind = FORMAT_TYPE_WINDOW;
    else
      ft->kind = FORMAT_TYPE_UNKNOWN;
    if (c != nullptr && s == nullptr)
      s = c->session;
  } else
    ft->kind = FORMAT_TYPE_SESSION;

  if (wl == nullptr && s != nullptr)
    wl = s->curw;
  if (wp == nullptr && wl != nullptr)
    wp = wl->window->active;

  if (c != nullptr) {
    if (ft->s == nullptr)
      ft->s = c->session;
    ft->c = c;
  }
  if (s != nullptr)
    ft->s = s;
  if (wl != nullptr) {
    if (ft->w == nullptr)
      ft->w = wl->window;
    ft->wl = wl;
  }
  if (wp != nullptr)
    format_defaults_pane(ft, wp);
}

static void format_each_entry(struct format_tree *ft, const char *key, struct format_entry *fe,
                              void (*cb)(const char *, const char *, void *), void *arg) {
  if (fe->time != 0) {
    char s[64];
    snprintf(s, sizeof s, "%lld", (long long)fe->time);
    cb(key, s, arg);
    return;
  }
  if (fe->value == nullptr && fe->cb != nullptr) {
    fe->value = (char *)fe->cb(ft);
    if (fe->value == nullptr)
      fe->value = xstrdup("");
  }
  if (fe->value != nullptr)
    cb(key, fe->value, arg);
}

void format_each(struct format_tree *ft, void (*cb)(const char *, const char *, void *),
                 void *arg) {
  unsigned int n;
  const struct format_table_entry *table = format_table_first(&n);
  for (unsigned int i = 0; i < n; i++) {
    const struct format_table_entry *fte = &table[i];
    void *value = fte->cb(ft);
    if (value == nullptr)
      continue;
    if (fte->type == FORMAT_TABLE_TIME) {
      char s[64];
      snprintf(s, sizeof s, "%lld", (long long)((struct timeval *)value)->tv_sec);
      cb(fte->key, s, arg);
    } else {
      cb(fte->key, (const char *)value, arg);
      free(value);
    }
  }
  for (struct format_entry *fe : ft->entries)
    format_each_entry(ft, fe->key, fe, cb, arg);
}

static void format_log_debug_cb(const char *key, const char *value, void *arg) {
  log_debug("%s: %s=%s", (const char *)arg, key, value);
}

void format_log_debug(struct format_tree *ft, const char *prefix) {
  if (log_get_level())
    format_each(ft, format_log_debug_cb, (void *)prefix);
}
