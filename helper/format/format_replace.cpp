// One reference replaced: its modifiers parsed and read, its value worked out and finished, and
// the result appended to the expansion.
#include "helper/format/format.h"

#include <cctype>

#include "helper/base/compat.h"
#include "helper/base/utf8.h"
#include "helper/screen/records.h"
#include "helper/format/format_services.h"
#include "helper/format/format_internal.h"

static int format_session_has_window(struct session *s, const char *name) {
  for (auto &it : s->windows) {
    struct window *w = it.second->window;
    if (w->name != nullptr && strcmp(w->name, name) == 0)
      return 1;
  }
  return 0;
}
static char *format_pad(const char *s, unsigned int width, int left) {
  return left ? utf8_rpadcstr(s, width) : utf8_padcstr(s, width);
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
      format_log_at(es, "format_replace", "modifier %u is %s", i, fm->modifier);
      for (int j = 0; j < fm->argc; j++)
        format_log_at(es, "format_replace", "modifier %u argument %d: %s", i, j, fm->argv[j]);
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
    format_log_at(es, "format_replace", "compare %s syntax error: %s", cmp->modifier, copy);
    return nullptr;
  }
  format_log_at(es, "format_replace", "compare %s left is: %s", cmp->modifier, left);
  format_log_at(es, "format_replace", "compare %s right is: %s", cmp->modifier, right);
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
    format_log_at(es, "format_replace", "literal string is '%s'", *value);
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
      *value = format_services.loop_sessions(es, copy, &sort);
    else if (modifiers & FORMAT_WINDOWS)
      *value = format_services.loop_windows(es, copy, &sort);
    else if (modifiers & FORMAT_PANES)
      *value = format_services.loop_panes(es, copy, &sort);
    else if (modifiers & FORMAT_CLIENTS)
      *value = format_services.loop_clients(es, copy, &sort);
    else if (modifiers & FORMAT_OPTIONS)
      *value = format_services.loop_options(es, copy, rs->loop_arg);
    else
      *value = format_services.loop_environ(es, copy, rs->loop_arg);
  } else if (modifiers & FORMAT_WINDOW_NAME) {
    if (ft->s == nullptr) {
      format_log_at(es, "format_replace", "window name but no session");
      *value = nullptr;
      return true;
    }
    char *n = format_expand1(es, copy);
    *value = xstrdup(format_session_has_window(ft->s, n) ? "1" : "0");
    free(n);
  } else if (modifiers & FORMAT_SESSION_NAME) {
    char *n = format_expand1(es, copy);
    *value = xstrdup(format_services.session_named(n) != nullptr ? "1" : "0");
    free(n);
  } else if (rs->search != nullptr) {
    char *n = format_expand1(es, copy);
    if (ft->wp == nullptr) {
      format_log_at(es, "format_replace", "search '%s' but no pane", n);
      *value = xstrdup("0");
    } else {
      *value = format_search(rs->search, ft->wp, n);
      format_log_at(es, "format_replace", "search '%s' pane %%%u", n, ft->wp->id);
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
    format_log_at(es, "format_replace", "expanding inner format '%s'", copy);
    return format_expand1(es, copy);
  }
  // The flags written for drawing already double their "#"; a drawn line escapes the raw ones.
  if (shell != nullptr && shell->display && strcmp(copy, "window_flags") == 0)
    copy = "window_raw_flags";
  value = format_lookup(es->ft, copy, modifiers, rs->time_format);
  if (value == nullptr) {
    format_log_at(es, "format_replace", "format '%s' not found", copy);
    value = xstrdup("");
  } else
    format_log_at(es, "format_replace", "format '%s' found: %s", copy, value);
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
    format_log_at(es, "format_replace", "substitute '%s' to '%s': %s", pattern, with, n);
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
    format_log_at(es, "format_replace", "applied length limit %d: %s", limit, value);
  }
  if (width > 0) {
    char *n = format_pad(value, (unsigned int)width, 0);
    free(value);
    value = n;
    format_log_at(es, "format_replace", "applied padding width %d: %s", width, value);
  } else if (width < 0) {
    char *n = format_pad(value, (unsigned int)-width, 1);
    free(value);
    value = n;
    format_log_at(es, "format_replace", "applied padding width %d: %s", width, value);
  }
  if (modifiers & FORMAT_LENGTH) {
    char *n = format_printf("%zu", strlen(value));
    free(value);
    value = n;
    format_log_at(es, "format_replace", "replacing with length: %s", value);
  }
  if (modifiers & FORMAT_WIDTH) {
    char *n = format_printf("%u", format_width(value));
    free(value);
    value = n;
    format_log_at(es, "format_replace", "replacing with width: %s", value);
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
int format_replace(struct format_expand_state *es, const char *key, size_t keylen,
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
