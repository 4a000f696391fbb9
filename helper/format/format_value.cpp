// The value of a variable: the tree's entries, options and times, quoted or named as the
// modifiers ask.
#include "helper/format/format.h"

#include <climits>
#include <libgen.h>

#include <string_view>
#include <unordered_map>

#include "helper/base/compat.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/screen/records.h"
#include "helper/format/format_services.h"
#include "helper/format/format_internal.h"

// The modifier argument's escapes are removed once more for a strftime format: "#{" stays and
// opens a level, "#" before ",", "#", "}", ":" or the end is dropped at level 0.
char *format_strip_time(const char *s) {
  // Characters are only copied or dropped, so the input's length is enough. "%H#:%M" comes out as
  // "%H:%M", while the "#" of "#{" survives because the level has already risen to 1 when the drop
  // test runs.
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
  // Sized for the worst case, a backslash before every byte.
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
  // Two bytes for the enclosing quotes. A quote inside takes four, since it has to close the
  // string, add an escaped quote and open it again: "it's" measures 2 + 3 + 4 = 9.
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

// Doubling "#" keeps a value from being read as a style directive: "#[" becomes "##[", which
// stands for the two plain characters.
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

// Gives at most the two largest neighbouring units and drops a zero second one: 93784 seconds is
// "1d2h" and 3605 is "1h". A time in the future has no relative form and gives null, which
// format_lookup passes on to its caller.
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
  // A future time is shown as if it were now, so the age is never negative and the calendar tests
  // below compare equal dates.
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
    // The keys are views of the tables' own strings, so nothing is copied, and the map is kept for
    // later calls.
    auto *map = new std::unordered_map<std::string_view, int>();
    // A new entry starts at 0, so a name listed more than once collects the scopes of all its
    // entries.
    for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++)
      (*map)[oe->name] |= oe->scope;
    // This has to follow the loop above, because an older name takes its scopes from the entry of
    // the newer one. If that entry is missing, every scope is allowed and the trees decide.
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
  // An array index is not part of the name: "name[3]" is looked up as "name".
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
  // The order is the precedence, and the first tree that has the option wins: server, pane,
  // window, global window, session, global session. A tree the format has no object for stays null
  // and is skipped.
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
    // The string becomes the caller's; format_lookup later frees or returns it.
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
  // This records that the name was recognised, which is not the same as having a value. A built-in
  // variable that yields null still ends the search, so neither a tree entry nor the environment
  // can stand in for it.
  int have = found != nullptr;

  if (!have) {
    const struct format_table_entry *fte = format_services.builtin_variable(key);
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
        // The callback runs once and its result stays in the entry. A null result is stored as an
        // empty string, so that the next lookup does not call it again.
        if (fe->value == nullptr && fe->cb != nullptr) {
          fe->value = (char *)fe->cb(ft);
          if (fe->value == nullptr)
            fe->value = xstrdup("");
        }
        // The entry keeps its own string, and found must be a separate one because it is freed or
        // handed over below.
        if (fe->value != nullptr)
          found = xstrdup(fe->value);
      }
    }
  }
  if (!have && !(modifiers & FORMAT_TIMESTRING)) {
    struct environ_entry *envent = nullptr;
    // The session's environment hides the global one by name, not by value: a session entry
    // without a value stops the search and leaves the variable unset.
    if (ft->s != nullptr && ft->s->environ != nullptr)
      envent = environ_find(ft->s->environ, key);
    if (envent == nullptr && global_environ != nullptr)
      envent = environ_find(global_environ, key);
    if (envent != nullptr && envent->value != nullptr)
      found = xstrdup(envent->value);
  }

  if (modifiers & FORMAT_TIMESTRING) {
    // A value that was not a time is read as decimal seconds, so an option set to "86400" can be
    // formatted too. Text that is not a number in range counts as no time.
    if (t == 0 && found != nullptr) {
      const char *errstr;
      t = (time_t)strtonum(found, 0, LLONG_MAX, &errstr);
      if (errstr != nullptr)
        t = 0;
    }
    free(found);
    // Zero doubles as "no time", so the epoch itself cannot be formatted.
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
      // strftime returns 0 when the result does not fit, and the buffer's contents are then
      // undefined, so it is emptied explicitly.
      if (strftime(s, sizeof s, time_format, &tm) == 0)
        s[0] = '\0';
      return xstrdup(s);
    }
    char s[64];
    if (ctime_r(&t, s) == nullptr)
      return xstrdup("");
    // ctime_r ends its text with a newline, which must not reach the output.
    s[strcspn(s, "\n")] = '\0';
    return xstrdup(s);
  }

  if (t != 0)
    found = format_printf("%lld", (long long)t);
  else if (found == nullptr)
    return nullptr;

  if (modifiers & FORMAT_BASENAME) {
    // basename may change its argument and may return a pointer into it, so it works on a copy,
    // and the result is duplicated before that copy is freed. With both modifiers dirname sees the
    // base name: "/a/b" becomes "b" and then ".".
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
  // One style of quoting is applied at most; if several bits are set, the first in this order
  // wins.
  if (modifiers & FORMAT_QUOTE_SHELL)
    quoted = format_quote_shell(found);
  else if (modifiers & FORMAT_QUOTE_SINGLE)
    quoted = format_quote_single(found);
  else if (modifiers & FORMAT_QUOTE_STYLE)
    quoted = format_quote_style(found);
  else if (modifiers & FORMAT_QUOTE_ARGS)
    quoted = format_services.quote_argument(found);
  if (quoted != nullptr) {
    free(found);
    found = quoted;
  }
  return found;
}
