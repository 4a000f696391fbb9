// The strings of the pane parser: OSC commands (titles, path, palette and default colours,
// cursor colour, hyperlinks, clipboard, progress bar, prompt marks), DCS (status-string requests
// and passthrough), APC and the rename string (ESC k).
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <resolv.h>

#include "helper/base/colour.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/hyperlinks.h"
#include "helper/screen/input_internal.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_services.h"
#include "helper/screen/records.h"

// The selection characters an OSC 52 may name.
static const char input_osc_52_allowed[] = "cpqs01234567";

void input_enter_osc(struct input_ctx *ictx) {
  log_debug("%s", "input_enter_osc");
  input_start_string(ictx);
}

void input_enter_apc(struct input_ctx *ictx) {
  log_debug("%s", "input_enter_apc");
  input_start_string(ictx);
}

void input_enter_rename(struct input_ctx *ictx) {
  log_debug("%s", "input_enter_rename");
  input_start_string(ictx);
}

void input_fire_title_changed(struct input_ctx *ictx) {
  struct window_pane *wp = ictx->pane;
  struct event_payload *ep = screen_services.payload_new();
  struct cmd_find_state fs;
  if (screen_services.target_of_pane(&fs, wp, 0) == 0)
    screen_services.payload_target(ep, &fs);
  screen_services.payload_pane(ep, "pane", wp);
  if (wp->window != nullptr)
    screen_services.payload_window(ep, "window", wp->window);
  const char *title = ictx->writer.s->title;
  screen_services.payload_string(ep, "new_title", "%s", title != nullptr ? title : "");
  screen_services.fire_event("pane-title-changed", ep);
}

static void input_redraw_window(struct window_pane *wp) {
  if (wp != nullptr && wp->window != nullptr) {
    pane_services.redraw_borders(wp->window);
    pane_services.redraw_window_status(wp->window);
  }
}

// Titles from programs are stored visibly encoded and with "#(" neutralised, so that a title
// shown through a format can never run a command.
void input_set_title(struct input_ctx *ictx, const char *title) {
  struct window_pane *wp = ictx->pane;
  if (wp == nullptr || wp->options == nullptr ||
      !screen_services.option_number(wp->options, "allow-set-title"))
    return;
  if (screen_set_title(ictx->writer.s, title, 1)) {
    input_fire_title_changed(ictx);
    input_redraw_window(wp);
  }
}

static const char *input_end_text(struct input_ctx *ictx) {
  return ictx->string_end == 1 ? "\007" : "\033\\";
}

// Colour answers give every 8-bit component twice, as X11 colour specifications do.
static void input_osc_colour_reply(struct input_ctx *ictx, unsigned int n, int idx, int c) {
  if (c != -1)
    c = colour_force_rgb(c);
  if (c == -1)
    return;
  unsigned char r, g, b;
  colour_split_rgb(c, &r, &g, &b);
  const char *end = input_end_text(ictx);
  if (n == 4)
    input_reply_format(ictx, 1, "\033]%u;%d;rgb:%02hhx%02hhx/%02hhx%02hhx/%02hhx%02hhx%s", n, idx,
                       r, r, g, g, b, b, end);
  else
    input_reply_format(ictx, 1, "\033]%u;rgb:%02hhx%02hhx/%02hhx%02hhx/%02hhx%02hhx%s", n, r, r,
                       g, g, b, b, end);
}

// A decimal index below 256 at *p, followed by ";" or (when `end_ok`) the end; -1 otherwise.
static int input_osc_index(const char **p, int end_ok) {
  const char *s = *p;
  if (*s < '0' || *s > '9')
    return -1;
  long idx = 0;
  while (*s >= '0' && *s <= '9') {
    idx = idx * 10 + (*s - '0');
    if (idx > 255)
      return -1;
    s++;
  }
  if (*s == ';')
    s++;
  else if (!(end_ok && *s == '\0'))
    return -1;
  *p = s;
  return (int)idx;
}

static void input_osc_4(struct input_ctx *ictx, const char *p) {
  int redraw = 0;
  const char *s = p;
  while (*s != '\0') {
    int idx = input_osc_index(&s, 0);
    if (idx == -1) {
      log_debug("bad OSC 4: %s", p);
      break;
    }
    const char *next = strchr(s, ';');
    size_t len = next != nullptr ? (size_t)(next - s) : strlen(s);
    char *spec = xstrndup(s, len);
    if (strcmp(spec, "?") == 0) {
      int c = ictx->palette != nullptr ? colour_palette_get(ictx->palette, idx | COLOUR_FLAG_256)
                                       : -1;
      if (c != -1)
        input_osc_colour_reply(ictx, 4, idx, c);
      else
        input_ask_client(ictx, REQUEST_PALETTE_QUERY, idx);
    } else {
      int c = colour_parseX11(spec);
      if (c != -1 && ictx->palette != nullptr && colour_palette_set(ictx->palette, idx, c))
        redraw = 1;
    }
    free(spec);
    s += len;
    if (*s == ';')
      s++;
  }
  if (redraw)
    screen_write_fullredraw(&ictx->writer);
}

static void input_osc_104(struct input_ctx *ictx, const char *p) {
  if (ictx->palette == nullptr)
    return;
  if (*p == '\0') {
    colour_palette_clear(ictx->palette);
    screen_write_fullredraw(&ictx->writer);
    return;
  }
  int redraw = 0;
  const char *s = p;
  while (*s != '\0') {
    int idx = input_osc_index(&s, 1);
    if (idx == -1) {
      log_debug("bad OSC 104: %s", p);
      break;
    }
    if (colour_palette_set(ictx->palette, idx, -1))
      redraw = 1;
  }
  if (redraw)
    screen_write_fullredraw(&ictx->writer);
}

static void input_osc_10(struct input_ctx *ictx, const char *p) {
  struct window_pane *wp = ictx->pane;
  if (strcmp(p, "?") == 0) {
    if (wp == nullptr)
      return;
    int c = pane_services.pane_control_client_fg(wp);
    if (c == -1) {
      struct grid_cell defaults;
      pane_services.pane_default_colours(&defaults, wp, nullptr);
      c = defaults.fg;
      if (COLOUR_DEFAULT(c))
        c = pane_services.pane_fg(wp);
    }
    input_osc_colour_reply(ictx, 10, 0, c);
    return;
  }
  int c = colour_parseX11(p);
  if (c == -1) {
    log_debug("bad OSC 10: %s", p);
    return;
  }
  if (ictx->palette != nullptr) {
    ictx->palette->fg = c;
    if (wp != nullptr)
      wp->flags |= PANE_STYLECHANGED;
    screen_write_fullredraw(&ictx->writer);
  }
}

static void input_osc_11(struct input_ctx *ictx, const char *p) {
  struct window_pane *wp = ictx->pane;
  if (strcmp(p, "?") == 0) {
    if (wp != nullptr)
      input_osc_colour_reply(ictx, 11, 0, pane_services.pane_bg(wp));
    return;
  }
  int c = colour_parseX11(p);
  if (c == -1) {
    log_debug("bad OSC 11: %s", p);
    return;
  }
  if (ictx->palette != nullptr) {
    ictx->palette->bg = c;
    if (wp != nullptr)
      wp->flags |= PANE_STYLECHANGED | PANE_THEMECHANGED;
    screen_write_fullredraw(&ictx->writer);
  }
}

static void input_osc_12(struct input_ctx *ictx, const char *p) {
  struct screen *s = ictx->writer.s;
  if (strcmp(p, "?") == 0) {
    if (ictx->pane == nullptr)
      return;
    int c = s->cursor_colour != -1 ? s->cursor_colour : s->default_cursor_colour;
    if (c != -1)
      input_osc_colour_reply(ictx, 12, 0, c);
    return;
  }
  int c = colour_parseX11(p);
  if (c == -1) {
    log_debug("bad OSC 12: %s", p);
    return;
  }
  screen_set_cursor_colour(s, c);
}

static void input_osc_8(struct input_ctx *ictx, const char *p) {
  struct screen *s = ictx->writer.s;
  const char *end = strchr(p, ';');
  if (end == nullptr) {
    log_debug("bad OSC 8 %s", p);
    return;
  }

  // The id is read where it lies in the string, not copied.
  const char *id = nullptr;
  size_t id_len = 0;
  const char *start = p;
  while (start < end) {
    const char *sep = static_cast<const char *>(memchr(start, ':', (size_t)(end - start)));
    const char *item_end = sep != nullptr ? sep : end;
    size_t len = (size_t)(item_end - start);
    if (len >= 4 && strncmp(start, "id=", 3) == 0) {
      if (id != nullptr) {
        log_debug("bad OSC 8 %s", p);
        return;
      }
      id = start + 3;
      id_len = len - 3;
    }
    start = item_end + (sep != nullptr ? 1 : 0);
    if (sep == nullptr)
      break;
  }

  const char *uri = end + 1;
  if (*uri == '\0') {
    ictx->cur.cell.link = 0;
  } else if (s->hyperlinks != nullptr) {
    ictx->cur.cell.link =
        hyperlinks_put_text(s->hyperlinks, uri, strlen(uri), id != nullptr ? id : "", id_len);
    if (id != nullptr)
      log_debug("hyperlink (id=%.*s) %s = %u", (int)id_len, id, uri, ictx->cur.cell.link);
    else
      log_debug("hyperlink (anonymous) %s = %u", uri, ictx->cur.cell.link);
  }
}

static void input_osc_9(struct input_ctx *ictx, const char *p) {
  if (strncmp(p, "4;", 2) != 0 || p[2] == '\0')
    return;
  const char *s = p + 2;
  int state = -1, value = -1;
  if (*s >= '0' && *s <= '4') {
    state = *s - '0';
    s++;
    if (*s == ';') {
      s++;
      if (*s != '\0') {
        value = 0;
        while (*s >= '0' && *s <= '9') {
          value = value * 10 + (*s - '0');
          if (value > 100)
            break;
          s++;
        }
        if (value > 100 || *s != '\0' || s[-1] == ';')
          state = -1;
      }
    } else if (*s != '\0') {
      state = -1;
    }
  }
  if (state == -1) {
    log_debug("bad OSC 9;4 %s", p);
    return;
  }
  screen_set_progress_bar(ictx->writer.s, state, value);
  input_redraw_window(ictx->pane);
}

static void input_osc_52(struct input_ctx *ictx, const char *p) {
  struct window_pane *wp = ictx->pane;
  if (global_options == nullptr ||
      screen_services.option_number(global_options, "set-clipboard") != 2)
    return;
  const char *end = strchr(p, ';');
  if (end == nullptr || end[1] == '\0')
    return;
  const char *data = end + 1;

  char flags[sizeof input_osc_52_allowed] = "";
  size_t nflags = 0;
  for (const char *c = p; c < end; c++) {
    if (strchr(input_osc_52_allowed, *c) != nullptr && strchr(flags, *c) == nullptr &&
        nflags < sizeof flags - 1) {
      flags[nflags++] = *c;
      flags[nflags] = '\0';
    }
  }
  log_debug("%s: %s", "input_osc_52_parse", data);
  log_debug("%s: %.*s %s", "input_osc_52_parse", (int)(end - p), p, flags);

  if (strcmp(data, "?") == 0) {
    switch (screen_services.option_number(global_options, "get-clipboard")) {
    case 1: {
      struct paste_buffer *pb = pane_services.paste_top(nullptr);
      if (pb == nullptr)
        break;
      size_t len;
      const char *buf = pane_services.paste_data(pb, &len);
      input_reply_clipboard(ictx->pty_event, buf, len, input_end_text(ictx), flags[0]);
      break;
    }
    case 2:
    case 3:
      input_ask_client(ictx, REQUEST_CLIPBOARD_QUERY, ictx->string_end);
      break;
    }
    return;
  }

  size_t datalen = strlen(data);
  size_t outlen = 3 * ((datalen + 3) / 4) + 1;
  auto *out = static_cast<unsigned char *>(xmalloc(outlen));
  int decoded = b64_pton(data, out, outlen);
  if (decoded == -1) {
    free(out);
    return;
  }

  if (wp != nullptr) {
    struct screen_write_ctx ctx;
    screen_write_start_pane(&ctx, wp, nullptr);
    screen_write_setselection(&ctx, flags, out, (unsigned int)decoded);
    screen_write_stop(&ctx);
    screen_services.fire_pane_event("pane-set-clipboard", wp);
  } else if (ictx->popup_client != nullptr) {
    screen_services.client_set_selection(ictx->popup_client, flags, (const char *)out,
                                         (size_t)decoded);
  } else {
    free(out);
    return;
  }
  pane_services.paste_push(nullptr, reinterpret_cast<char *>(out), (size_t)decoded);
}

// The command status a "D" mark carries: 0 without one, 255 when it is not a number.
static int input_osc_133_status(const char *p) {
  if (p[1] != ';' || p[2] == '\0' || p[2] == '=')
    return 0;
  const char *v = p + 2;
  size_t len = strcspn(v, ";");
  if (memchr(v, '=', len) != nullptr)
    return 0;
  if (len == 0)
    return 255;
  int n = 0;
  for (size_t i = 0; i < len; i++) {
    if (v[i] < '0' || v[i] > '9')
      return 255;
    if (n <= 255)
      n = n * 10 + (v[i] - '0');
  }
  return n > 255 ? 255 : n;
}

// What a command's event tells, taken when it fires; its items are made from it only if a sink
// reads them.
struct input_command_event {
  struct session *s;
  int window_index;  // -1 for none
  struct window *w;
  struct window_pane *wp;
  int status;
  time_t start_time;
  time_t end_time;
  time_t duration_end;
};

static void input_command_event_items(struct event_payload *ep, void *arg) {
  const auto *ce = static_cast<const struct input_command_event *>(arg);
  if (ce->s != nullptr)
    screen_services.payload_session(ep, "session", ce->s);
  if (ce->window_index != -1)
    screen_services.payload_int(ep, "window_index", ce->window_index);
  if (ce->w != nullptr)
    screen_services.payload_window(ep, "window", ce->w);
  screen_services.payload_pane(ep, "pane", ce->wp);
  if (ce->status != -1)
    screen_services.payload_int(ep, "command_status", ce->status);
  if (ce->start_time != 0)
    screen_services.payload_time(ep, "command_start_time", ce->start_time);
  if (ce->end_time != 0)
    screen_services.payload_time(ep, "command_end_time", ce->end_time);
  if (ce->start_time != 0)
    screen_services.payload_uint(ep, "command_duration",
                                 (unsigned int)(ce->duration_end - ce->start_time));
}

static void input_fire_command_event(struct window_pane *wp, const char *name) {
  struct event_payload *ep = screen_services.payload_new();
  struct input_command_event ce = {};
  ce.window_index = -1;
  struct cmd_find_state fs;
  if (screen_services.target_of_pane(&fs, wp, 0) == 0) {
    screen_services.payload_target(ep, &fs);
    ce.s = fs.s;
    if (fs.wl != nullptr)
      ce.window_index = fs.wl->idx;
  }
  ce.w = wp->window;
  ce.wp = wp;
  ce.status = wp->command_status;
  ce.start_time = wp->command_start_time;
  ce.end_time = wp->command_end_time;
  if (wp->command_start_time != 0) {
    time_t end = (wp->flags & PANE_COMMANDRUNNING) ? time(nullptr) : wp->command_end_time;
    ce.duration_end = end < wp->command_start_time ? wp->command_start_time : end;
  }
  // The debug log lists every item of every event: they are made at once for it.
  if (log_get_level() != 0) {
    input_command_event_items(ep, &ce);
    screen_services.fire_event(name, ep);
    return;
  }
  // Held through the fire, as the items would hold them, for a sink that reads them after
  // another has let them go.
  screen_services.hold_pane(wp, __func__);
  if (ce.w != nullptr)
    screen_services.hold_window(ce.w, __func__);
  screen_services.payload_fill(ep, input_command_event_items, &ce);
  screen_services.fire_event(name, ep);
  // Let go in the order the items are.
  screen_services.release_pane(wp, __func__);
  if (ce.w != nullptr)
    screen_services.release_window(ce.w, __func__);
}

static void input_osc_133(struct input_ctx *ictx, const char *p) {
  struct screen *s = ictx->writer.s;
  struct window_pane *wp = ictx->pane;
  struct grid *gd = s->grid;
  unsigned int line = s->cy + gd->hsize;
  struct grid_line *gl = line < gd->hsize + gd->sy ? grid_get_line(gd, line) : nullptr;
  auto x = (uint16_t)s->cx;
  time_t now = time(nullptr);

  switch (*p) {
  case 'A':
  case 'N':
    if (gl != nullptr) {
      struct grid_line_marks *marks = grid_line_edit_marks(gl);
      *marks = {};
      gl->flags |= GRID_LINE_START_PROMPT;
      marks->prompt_x = x;
    }
    if (wp != nullptr) {
      wp->last_prompt_time = now;
      screen_services.fire_pane_event("pane-shell-prompt", wp);
    }
    break;
  case 'B':
  case 'I':
    if (gl != nullptr) {
      gl->flags |= GRID_LINE_START_COMMAND;
      grid_line_edit_marks(gl)->command_x = x;
    }
    break;
  case 'C':
    if (gl != nullptr) {
      gl->flags |= GRID_LINE_START_OUTPUT;
      grid_line_edit_marks(gl)->output_x = x;
    }
    if (wp != nullptr) {
      wp->command_start_time = now;
      wp->command_end_time = 0;
      wp->flags |= PANE_COMMANDRUNNING;
      wp->command_status = -1;
      input_fire_command_event(wp, "pane-command-started");
    }
    break;
  case 'D': {
    int status = input_osc_133_status(p);
    if (wp != nullptr) {
      wp->command_end_time = now;
      wp->flags &= ~PANE_COMMANDRUNNING;
      wp->command_status = status;
      input_fire_command_event(wp, "pane-command-finished");
    }
    if (gl != nullptr) {
      gl->flags |= GRID_LINE_END_OUTPUT;
      struct grid_line_marks *marks = grid_line_edit_marks(gl);
      marks->end_x = x;
      marks->exit_status = (uint8_t)status;
    }
    break;
  }
  case 'P':
    if (gl != nullptr) {
      const char *k = strstr(p, ";k=s");
      if (k != nullptr && (k[4] == '\0' || k[4] == ';'))
        gl->flags |= GRID_LINE_SECOND_PROMPT;
      else
        gl->flags |= GRID_LINE_START_PROMPT;
      grid_line_edit_marks(gl)->prompt_x = x;
    }
    break;
  }
}

void input_exit_osc(struct input_ctx *ictx) {
  struct screen *s = ictx->writer.s;
  struct window_pane *wp = ictx->pane;
  auto *p = reinterpret_cast<const char *>(ictx->string_buf);

  if (ictx->flags & IFLAG_DISCARD)
    return;
  if (ictx->string_len < 1 || *p < '0' || *p > '9')
    return;
  log_debug("%s: \"%s\" (end %s)", "input_exit_osc", p, ictx->string_end == 1 ? "BEL" : "ST");

  // A number too large for any command is unknown rather than wrapped onto a known one.
  unsigned long option = 0;
  int overflow = 0;
  while (*p >= '0' && *p <= '9') {
    if (!overflow)
      option = option * 10 + (unsigned long)(*p - '0');
    if (option > 0xffffffffUL)
      overflow = 1;
    p++;
  }
  if (*p != ';' && *p != '\0')
    return;
  if (*p == ';')
    p++;
  if (overflow) {
    log_debug("%s: unknown '%s'", "input_exit_osc", "(overflow)");
    return;
  }

  switch (option) {
  case 0:
  case 2:
    input_set_title(ictx, p);
    break;
  case 4:
    input_osc_4(ictx, p);
    break;
  case 7:
    if (wp != nullptr && screen_set_path(s, p, 1))
      input_redraw_window(wp);
    break;
  case 8:
    input_osc_8(ictx, p);
    break;
  case 9:
    input_osc_9(ictx, p);
    break;
  case 10:
    input_osc_10(ictx, p);
    break;
  case 11:
    input_osc_11(ictx, p);
    break;
  case 12:
    input_osc_12(ictx, p);
    break;
  case 52:
    input_osc_52(ictx, p);
    break;
  case 104:
    input_osc_104(ictx, p);
    break;
  case 110:
    if (*p == '\0' && ictx->palette != nullptr) {
      ictx->palette->fg = 8;
      if (wp != nullptr)
        wp->flags |= PANE_STYLECHANGED;
      screen_write_fullredraw(&ictx->writer);
    }
    break;
  case 111:
    if (*p == '\0' && ictx->palette != nullptr) {
      ictx->palette->bg = 8;
      if (wp != nullptr)
        wp->flags |= PANE_STYLECHANGED | PANE_THEMECHANGED;
      screen_write_fullredraw(&ictx->writer);
    }
    break;
  case 112:
    if (*p == '\0')
      screen_set_cursor_colour(s, -1);
    break;
  case 133:
    input_osc_133(ictx, p);
    break;
  default:
    log_debug("%s: unknown '%u'", "input_exit_osc", (unsigned int)option);
    break;
  }
}

static void input_handle_decrqss(struct input_ctx *ictx) {
  struct screen *s = ictx->writer.s;
  auto *buf = reinterpret_cast<const char *>(ictx->string_buf);
  if (ictx->string_len >= 3 && strcmp(buf + 1, " q") == 0) {
    int blinking = (s->mode & MODE_CURSOR_BLINKING) != 0, ps;
    switch (s->cursor_style) {
    case SCREEN_CURSOR_BLOCK:
      ps = blinking ? 1 : 2;
      break;
    case SCREEN_CURSOR_UNDERLINE:
      ps = blinking ? 3 : 4;
      break;
    case SCREEN_CURSOR_BAR:
      ps = blinking ? 5 : 6;
      break;
    default: {
      struct options *oo = ictx->pane != nullptr ? ictx->pane->options : global_w_options;
      long long style = oo != nullptr ? screen_services.option_number(oo, "cursor-style") : 0;
      ps = style >= 0 && style <= 6 ? (int)style : 0;
      break;
    }
    }
    log_debug("%s: DECRQSS cursor -> Ps=%d (cstyle=%d mode=%#x)", "input_handle_decrqss", ps,
              (int)s->cursor_style, (unsigned int)s->mode);
    input_reply_format(ictx, 1, "\033P1$r%d q\033\\", ps);
    return;
  }
  input_reply_format(ictx, 1, "\033P0$r\033\\");
}

int input_dcs_dispatch(struct input_ctx *ictx) {
  struct window_pane *wp = ictx->pane;
  static const char prefix[] = "vesk;";
  const size_t prefixlen = sizeof prefix - 1;

  if (ictx->flags & IFLAG_DISCARD) {
    log_debug("%s: %zu bytes (discard)", "input_dcs_dispatch", ictx->string_len);
    return 0;
  }

  if (ictx->intermediates_len == 1 && ictx->intermediates[0] == '$' && ictx->string_len > 0 &&
      ictx->string_buf[0] == 'q') {
    input_handle_decrqss(ictx);
    return 0;
  }

  struct options *oo = wp != nullptr ? wp->options : global_w_options;
  long long allow = oo != nullptr ? screen_services.option_number(oo, "allow-passthrough") : 0;
  if (allow == 0)
    return 0;
  log_debug("%s: \"%.*s\"", "input_dcs_dispatch", (int)ictx->string_len,
            (const char *)ictx->string_buf);
  if (ictx->string_len > prefixlen &&
      strncmp(reinterpret_cast<const char *>(ictx->string_buf), prefix, prefixlen) == 0) {
    screen_write_rawstring(&ictx->writer, ictx->string_buf + prefixlen,
                           (unsigned int)(ictx->string_len - prefixlen), allow == 2);
  }
  return 0;
}

void input_exit_apc(struct input_ctx *ictx) {
  if (ictx->flags & IFLAG_DISCARD)
    return;
  log_debug("%s: \"%s\"", "input_exit_apc", (const char *)ictx->string_buf);
  input_set_title(ictx, reinterpret_cast<const char *>(ictx->string_buf));
}

void input_exit_rename(struct input_ctx *ictx) {
  struct window_pane *wp = ictx->pane;
  if (wp == nullptr || wp->window == nullptr || (ictx->flags & IFLAG_DISCARD))
    return;
  if (wp->options == nullptr || !screen_services.option_number(wp->options, "allow-rename"))
    return;
  auto *body = reinterpret_cast<const char *>(ictx->string_buf);
  log_debug("%s: \"%s\"", "input_exit_rename", body);
  if (!utf8_isvalid(body))
    return;

  struct window *w = wp->window;
  if (ictx->string_len == 0) {
    struct options_entry *o =
        w->options != nullptr ? screen_services.option_entry_here(w->options, "automatic-rename")
                              : nullptr;
    if (o != nullptr) {
      char *cause = nullptr;
      screen_services.option_unset(o, nullptr, &cause);
      free(cause);
    }
    if (w->options == nullptr || !screen_services.option_number(w->options, "automatic-rename"))
      pane_services.window_rename(w, "");
  } else {
    if (w->options != nullptr)
      screen_services.option_set_number(w->options, "automatic-rename", 0);
    // The name comes from program output: "#(" is made harmless before it can reach a format.
    char *name = xstrdup(body);
    for (char *cp = name; *cp != '\0'; cp++) {
      if (cp[0] == '#' && cp[1] == '(')
        *cp = '_';
    }
    pane_services.window_rename(w, name);
    free(name);
  }
  input_redraw_window(wp);
}
