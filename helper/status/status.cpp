#include "helper/status/status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen_write.h"
#include "helper/format/key_string.h"
#include "helper/session/session.h"
#include "helper/status/prompt.h"
#include "helper/status/status_services.h"

void status_update_cache(struct session *s) {
  s->statuslines = (unsigned int)options_get_number(s->options, "status");
  if (s->statuslines == 0)
    s->statusat = -1;
  else if (options_get_number(s->options, "status-position") == 0)
    s->statusat = 0;
  else
    s->statusat = 1;
}

unsigned int status_line_size(struct client *c) {
  if (c->flags & (CLF_STATUS_OFF | CLF_CONTROL))
    return 0;
  if (c->session == nullptr)
    return (unsigned int)options_get_number(global_s_options, "status");
  return c->session->statuslines;
}

unsigned int status_prompt_line_at(struct client *c) {
  if (c->flags & (CLF_STATUS_OFF | CLF_CONTROL))
    return 0;
  unsigned int lines = status_line_size(c);
  if (lines == 0 || c->session == nullptr)
    return 0;
  unsigned int line = (unsigned int)options_get_number(c->session->options, "message-line");
  return line < lines ? line : lines - 1;
}

int status_at_line(struct client *c) {
  if (c->flags & (CLF_STATUS_OFF | CLF_CONTROL))
    return -1;
  if (c->session == nullptr || c->session->statusat != 1)
    return c->session != nullptr ? c->session->statusat : -1;
  return (int)c->tty.sy - (int)status_line_size(c);
}

const struct style_range *status_get_range(struct client *c, unsigned int x, unsigned int y) {
  if (y >= STATUS_LINES_LIMIT)
    return nullptr;
  return style_ranges_get_range(&c->status.entries[y].ranges, x);
}

static void status_free_ranges(struct status_line *sl) {
  for (struct status_line_entry &e : sl->entries)
    e.ranges.clear();
}

void status_init(struct client *c) {
  struct status_line *sl = &c->status;
  // The client record is zeroed memory: the range lists are made here and ended in status_free.
  for (struct status_line_entry &e : sl->entries) {
    e.expanded = nullptr;
    new (&e.ranges) std::vector<struct style_range>();
  }
  screen_init(&sl->screen, c->tty.sx != 0 ? c->tty.sx : 80, 1, 0);
  sl->active = &sl->screen;
  sl->references = 0;
  memcpy(&sl->style, &grid_default_cell, sizeof sl->style);
}

void status_free(struct client *c) {
  struct status_line *sl = &c->status;
  status_free_ranges(sl);
  for (struct status_line_entry &e : sl->entries) {
    free(e.expanded);
    e.expanded = nullptr;
    e.ranges.~vector();
  }
  if (event_initialized(&sl->timer))
    evtimer_del(&sl->timer);
  if (sl->active != &sl->screen) {
    screen_free(sl->active);
    free(sl->active);
  }
  screen_free(&sl->screen);
}

static void status_timer_callback(evutil_socket_t, short, void *arg) {
  auto *c = static_cast<struct client *>(arg);
  struct session *s = c->session;
  evtimer_del(&c->status.timer);
  if (s == nullptr)
    return;
  if (c->message_string == nullptr && c->prompt == nullptr)
    c->flags |= CLF_REDRAW_STATUS;
  struct timeval tv = {options_get_number(s->options, "status-interval"), 0};
  if (tv.tv_sec != 0)
    evtimer_add(&c->status.timer, &tv);
  log_debug("client %p, status interval %d", c, (int)tv.tv_sec);
}

void status_timer_start(struct client *c) {
  struct session *s = c->session;
  if (event_initialized(&c->status.timer))
    evtimer_del(&c->status.timer);
  else
    evtimer_assign(&c->status.timer, proc_event_base, status_timer_callback, c);
  if (s != nullptr && options_get_number(s->options, "status"))
    status_timer_callback(-1, 0, c);
}

void status_timer_start_all(void) {
  struct client *c;
  TAILQ_FOREACH(c, status_services.client_list(), entry) status_timer_start(c);
}

// A message or prompt draws on a screen of its own over the status lines.
static void status_push_screen(struct client *c) {
  struct status_line *sl = &c->status;
  if (sl->active == &sl->screen) {
    sl->active = static_cast<struct screen *>(xmalloc(sizeof *sl->active));
    unsigned int lines = status_line_size(c);
    screen_init(sl->active, c->tty.sx != 0 ? c->tty.sx : 1, lines != 0 ? lines : 1, 0);
  }
  sl->references++;
}

static void status_pop_screen(struct client *c) {
  struct status_line *sl = &c->status;
  if (--sl->references == 0) {
    screen_free(sl->active);
    free(sl->active);
    sl->active = &sl->screen;
  }
}

int status_redraw(struct client *c) {
  struct status_line *sl = &c->status;
  log_debug("%s enter", __func__);
  if (sl->active != &sl->screen)
    fatalx("not the active screen");
  unsigned int lines = status_line_size(c), width = c->tty.sx;
  if ((c->flags & (CLF_STATUS_OFF | CLF_CONTROL)) || c->tty.sy == 0 || lines == 0)
    return 1;

  int force = 0, changed = 0;
  int flags = FORMAT_STATUS_LINE;
  if (c->flags & CLF_STATUS_FORCE)
    flags |= FORMAT_FORCE_JOBS;
  struct format_tree *ft = format_create(c, nullptr, FORMAT_NONE, flags);
  format_defaults(ft, c, nullptr, nullptr, nullptr);

  struct options *oo = c->session->options;
  struct grid_cell gc;
  style_apply(&gc, oo, "status-style", ft);
  int fg = (int)options_get_number(oo, "status-fg");
  if (fg != 8 && fg != 9)
    gc.fg = fg;
  int bg = (int)options_get_number(oo, "status-bg");
  if (bg != 8 && bg != 9)
    gc.bg = bg;
  if (!grid_cells_equal(&gc, &sl->style)) {
    force = 1;
    memcpy(&sl->style, &gc, sizeof sl->style);
  }
  if (screen_size_x(&sl->screen) != width || screen_size_y(&sl->screen) != lines) {
    screen_resize(&sl->screen, width, lines, 0);
    force = changed = 1;
  }

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &sl->screen);
  struct options_entry *o = options_get(oo, "status-format");
  if (o == nullptr) {
    for (unsigned int n = 0; n < width * lines; n++)
      screen_write_putc(&ctx, &gc, ' ');
  } else {
    for (unsigned int i = 0; i < lines; i++) {
      screen_write_cursormove(&ctx, 0, (int)i, 0);
      struct status_line_entry *sle = &sl->entries[i];
      union options_value *ov = options_array_getv(o, "%u", i);
      if (ov == nullptr) {
        for (unsigned int n = 0; n < width; n++)
          screen_write_putc(&ctx, &gc, ' ');
        continue;
      }
      char *expanded = format_expand_time(ft, ov->string);
      if (force || sle->expanded == nullptr || strcmp(expanded, sle->expanded) != 0) {
        for (unsigned int n = 0; n < width; n++)
          screen_write_putc(&ctx, &gc, ' ');
        screen_write_cursormove(&ctx, 0, (int)i, 0);
        sle->ranges.clear();
        format_draw(&ctx, &gc, width, expanded, &sle->ranges, 0);
        free(sle->expanded);
        sle->expanded = expanded;
        changed = 1;
      } else {
        free(expanded);
      }
    }
  }
  screen_write_stop(&ctx);
  format_free(ft);
  log_debug("%s exit: force=%d, changed=%d", __func__, force, changed);
  return force || changed;
}

static void status_message_callback(evutil_socket_t, short, void *arg) {
  status_message_clear(static_cast<struct client *>(arg));
}

void status_message_set(struct client *c, int delay, int ignore_styles, int ignore_keys,
                        int no_freeze, const char *fmt, ...) {
  va_list ap;
  char *s;
  va_start(ap, fmt);
  xvasprintf(&s, fmt, ap);
  va_end(ap);
  log_debug("%s: %s", __func__, s);

  if (c == nullptr) {
    status_services.log_server_message("message: %s", s);
    free(s);
    return;
  }
  status_message_clear(c);
  status_push_screen(c);
  c->message_string = s;
  status_services.log_server_message("%s message: %s", c->name, s);

  if (delay == -1)
    delay = c->session != nullptr ? (int)options_get_number(c->session->options, "display-time")
                                  : 750;
  if (delay > 0) {
    struct timeval tv = {delay / 1000, (delay % 1000) * 1000L};
    if (event_initialized(&c->message_timer))
      evtimer_del(&c->message_timer);
    evtimer_assign(&c->message_timer, proc_event_base, status_message_callback, c);
    evtimer_add(&c->message_timer, &tv);
  }
  if (delay != 0)
    c->message_ignore_keys = ignore_keys;
  c->message_ignore_styles = ignore_styles;

  c->tty.flags |= TTYF_HIDE_CURSOR;
  if (!no_freeze)
    c->tty.flags |= TTYF_FROZEN;
  c->flags |= CLF_REDRAW_STATUS;
}

void status_message_clear(struct client *c) {
  if (c->message_string == nullptr)
    return;
  free(c->message_string);
  c->message_string = nullptr;
  if (event_initialized(&c->message_timer))
    evtimer_del(&c->message_timer);
  if (c->prompt == nullptr)
    c->tty.flags &= ~(TTYF_HIDE_CURSOR | TTYF_FROZEN);
  c->flags |= CLF_REDRAW_ALL;
  status_pop_screen(c);
}

// The area of the message or prompt line: its left column and width from message-style.
static void status_message_area(struct client *c, unsigned int *x, unsigned int *width) {
  unsigned int w = c->tty.sx;
  *x = 0;
  *width = w;
  if (c->session == nullptr)
    return;
  struct style *sy = options_string_to_style(c->session->options, "message-style", nullptr);
  if (sy == nullptr)
    return;
  unsigned int area = w;
  if (sy->width > 0) {
    area = sy->width_percentage ? w * (unsigned int)sy->width / 100 : (unsigned int)sy->width;
    if (area == 0 || area >= w)
      area = w;
  }
  *width = area;
  if (sy->align == STYLE_ALIGN_CENTRE || sy->align == STYLE_ALIGN_ABSOLUTE_CENTRE)
    *x = (w - area) / 2;
  else if (sy->align == STYLE_ALIGN_RIGHT)
    *x = w - area;
}

// Re-initialises the active screen and copies the status lines into it; returns the old grid
// to compare with and the line to draw on.
static struct grid *status_begin_overlay(struct client *c, struct screen_write_ctx *ctx,
                                         unsigned int *line) {
  struct status_line *sl = &c->status;
  unsigned int lines = status_line_size(c);
  if (lines == 0)
    lines = 1;
  struct grid *old = grid_create(screen_size_x(sl->active), screen_size_y(sl->active), 0);
  grid_duplicate_lines(old, 0, sl->active->grid, 0, screen_size_y(sl->active));
  screen_resize(sl->active, c->tty.sx, lines, 0);
  *line = status_prompt_line_at(c);
  if (*line >= lines)
    *line = lines - 1;
  screen_write_start(ctx, sl->active);
  if (status_line_size(c) != 0 && screen_size_x(&sl->screen) == c->tty.sx)
    screen_write_fast_copy(ctx, &sl->screen, 0, 0, c->tty.sx,
                           std::min(lines, screen_size_y(&sl->screen)));
  else {
    for (unsigned int y = 0; y < lines; y++) {
      screen_write_cursormove(ctx, 0, (int)y, 0);
      screen_write_clearline(ctx, 8);
    }
  }
  return old;
}

static int status_end_overlay(struct client *c, struct screen_write_ctx *ctx, struct grid *old) {
  screen_write_stop(ctx);
  int changed = grid_compare(c->status.active->grid, old) != 0;
  grid_destroy(old);
  return changed;
}

int status_message_redraw(struct client *c) {
  if (c->tty.sx == 0 || c->tty.sy == 0 || c->message_string == nullptr)
    return 0;
  struct screen_write_ctx ctx;
  unsigned int line;
  struct grid *old = status_begin_overlay(c, &ctx, &line);
  unsigned int x, width;
  status_message_area(c, &x, &width);

  struct format_tree *ft = format_create(c, nullptr, FORMAT_NONE, 0);
  format_defaults(ft, c, nullptr, nullptr, nullptr);
  struct grid_cell gc;
  struct options *oo = c->session != nullptr ? c->session->options : global_s_options;
  style_apply(&gc, oo, "message-style", ft);
  if (c->message_ignore_styles) {
    size_t n = strlen(c->message_string);
    char *doubled = static_cast<char *>(xmalloc(2 * n + 1)), *out = doubled;
    for (const char *in = c->message_string; *in != '\0'; in++) {
      if (*in == '#')
        *out++ = '#';
      *out++ = *in;
    }
    *out = '\0';
    format_add(ft, "message", "%s", doubled);
    free(doubled);
  } else {
    format_add(ft, "message", "%s", c->message_string);
  }
  format_add(ft, "command_prompt", "%d", 0);
  char *expanded = format_expand_time(ft, options_get_string(oo, "message-format"));
  screen_write_cursormove(&ctx, (int)x, (int)line, 0);
  format_draw(&ctx, &gc, width, expanded, nullptr, 0);
  free(expanded);
  format_free(ft);
  return status_end_overlay(c, &ctx, old);
}

// The prompt's callbacks, wrapped so that the owner's see the client.
struct status_prompt_wrapper {
  struct client *c;
  status_prompt_input_cb inputcb;
  status_prompt_free_cb freecb;
  void *data;
};

static int status_prompt_wrap_input(void *data, const char *text, int done) {
  auto *w = static_cast<struct status_prompt_wrapper *>(data);
  if (w->inputcb == nullptr)
    return 1;
  return w->inputcb(w->c, w->data, text, done);
}

static void status_prompt_wrap_free(void *data) {
  auto *w = static_cast<struct status_prompt_wrapper *>(data);
  if (w->freecb != nullptr)
    w->freecb(w->data);
  free(w);
}

static void status_prompt_drop(struct client *c) {
  struct prompt *p = c->prompt;
  c->prompt = nullptr;
  prompt_free(p);
  c->tty.flags &= ~(TTYF_HIDE_CURSOR | TTYF_FROZEN);
  c->flags |= CLF_REDRAW_ALL;
  status_pop_screen(c);
}

static enum cmd_retval status_prompt_accept(struct cmdq_item *, void *data) {
  auto *c = static_cast<struct client *>(data);
  if (c->prompt != nullptr)
    status_prompt_key(c, 'y', nullptr);
  return CMD_RETURN_NORMAL;
}

void status_prompt_set(struct client *c, struct cmd_find_state *fs, const char *msg,
                       const char *input, status_prompt_input_cb inputcb,
                       status_prompt_free_cb freecb, void *data, int flags, unsigned int type) {
  status_services.overlay_clear(c);
  if (c->message_string != nullptr) {
    free(c->message_string);
    c->message_string = nullptr;
    if (event_initialized(&c->message_timer))
      evtimer_del(&c->message_timer);
    if (c->prompt == nullptr)
      c->tty.flags &= ~(TTYF_HIDE_CURSOR | TTYF_FROZEN);
    status_pop_screen(c);
  }
  if (c->prompt != nullptr)
    status_prompt_drop(c);
  status_push_screen(c);

  auto *w = static_cast<struct status_prompt_wrapper *>(xcalloc(1, sizeof(struct status_prompt_wrapper)));
  w->c = c;
  w->inputcb = inputcb;
  w->freecb = freecb;
  w->data = data;

  struct prompt_options po;
  memset(&po, 0, sizeof po);
  prompt_set_options(&po, c->session);
  po.fs = fs;
  po.message = msg;
  po.input = input;
  po.type = type;
  po.flags = flags;
  po.inputcb = status_prompt_wrap_input;
  po.freecb = status_prompt_wrap_free;
  po.data = w;
  c->prompt = prompt_create(&po);

  if (!(flags & (PROMPT_NOFREEZE | PROMPT_INCREMENTAL)))
    c->tty.flags |= TTYF_FROZEN;
  c->flags |= CLF_REDRAW_STATUS;
  prompt_incremental_start(c->prompt);
  if ((flags & PROMPT_SINGLE) && (flags & PROMPT_ACCEPT))
    cmdq_append(c, cmdq_get_callback(status_prompt_accept, c));
}

void status_prompt_clear(struct client *c) {
  if (c->prompt != nullptr)
    status_prompt_drop(c);
}

void status_prompt_update(struct client *c, const char *msg, const char *input) {
  if (c->prompt == nullptr)
    return;
  prompt_update(c->prompt, msg, input);
  c->flags |= CLF_REDRAW_STATUS;
}

int status_prompt_redraw(struct client *c) {
  if (c->tty.sx == 0 || c->tty.sy == 0 || c->prompt == nullptr)
    return 0;
  struct screen_write_ctx ctx;
  unsigned int line;
  struct grid *old = status_begin_overlay(c, &ctx, &line);
  unsigned int x, width;
  status_message_area(c, &x, &width);
  struct prompt_area area = {&ctx, &c->prompt_cursor, x, width, line};
  prompt_draw(c->prompt, &area);
  return status_end_overlay(c, &ctx, old);
}

void status_prompt_cursor(struct client *c, unsigned int *x, unsigned int *y) {
  *x = c->prompt_cursor;
  unsigned int lines = status_line_size(c), line = status_prompt_line_at(c);
  // Without status lines the prompt takes the last row, as a bottom status line would.
  if (c->session != nullptr && c->session->statusat == 0) {
    *y = line;
    return;
  }
  unsigned int l = lines != 0 ? lines : 1;
  if (l - line <= c->tty.sy)
    *y = c->tty.sy - (l - line);
  else
    *y = c->tty.sy != 0 ? c->tty.sy - 1 : 0;
}

int status_prompt_key(struct client *c, key_code key, struct mouse_event *m) {
  struct prompt *p = c->prompt;
  if (p == nullptr)
    return 0;
  int redraw = 0, rv;
  key_code bare = key & KEYC_MASK_KEY;
  unsigned long long type = (bare & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  if (bare == KEYC_MOUSE || (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST)) {
    if (m == nullptr || type != KEYC_TYPE_MOUSE_FIRST + 1 || ((bare >> 8) & 0xff) != 1)
      return 0;
    unsigned int cx, cy;
    status_prompt_cursor(c, &cx, &cy);
    if (m->y != cy)
      return 0;
    unsigned int x, width;
    status_message_area(c, &x, &width);
    rv = prompt_mouse(p, m->x, x, width, &redraw);
  } else {
    rv = prompt_key(p, key, &redraw);
  }
  if (c->prompt != p)
    return rv;
  if (redraw)
    c->flags |= CLF_REDRAW_STATUS;
  if (prompt_closed(p))
    status_prompt_drop(c);
  return rv;
}
