#include "helper/format/format.h"

#include <algorithm>

#include "helper/format/format_parse.h"
#include "helper/format/format_services.h"
#include "helper/screen/records.h"
#include "helper/format/format_internal.h"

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
    out = format_services.shell_job_output(es, cmd);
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
    ft = format_create(format_services.item_client(item), item, FORMAT_NONE, 0);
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
    if (c != nullptr && format_services.client_name(c) != nullptr)
      log_debug("%s: c=%s", "format_defaults", format_services.client_name(c));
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
    if (c != nullptr && s != nullptr && format_services.client_session(c) != s)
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
      s = format_services.client_session(c);
  } else
    ft->kind = FORMAT_TYPE_SESSION;

  if (wl == nullptr && s != nullptr)
    wl = s->curw;
  if (wp == nullptr && wl != nullptr)
    wp = wl->window->active;

  if (c != nullptr) {
    if (ft->s == nullptr)
      ft->s = format_services.client_session(c);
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
  const struct format_table_entry *table = format_services.builtin_variables(&n);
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
