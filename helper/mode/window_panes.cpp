// The display-panes picker: every pane of a window drawn to scale over the zoomed target pane,
// each with its number (big digits when there is room) and display-panes-format; a digit, letter
// or click picks a pane and runs the command template with its id.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <vector>

#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_string.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_write.h"
#include "helper/session/layout.h"
#include "helper/session/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/style.h"

// Longest -d the picker accepts, in milliseconds.
#define WINDOW_PANES_MAX_DURATION 4294967295LL

struct window_panes_rect {
  unsigned int id, x, y, w, h;
};

struct window_panes_data {
  struct window_pane *wp;
  struct session *fallback;
  unsigned int window_id;
  struct screen screen;
  struct event timer;
  int timer_set;
  struct args_command_state *state;
  unsigned long long duration;
  int no_select;
  int zoomed;  // -1 never zoom or unzoom, else whether the window was zoomed at entry
  std::vector<struct window_panes_rect> rects;
};

static struct screen *window_panes_init(struct window_mode_entry *, struct cmdq_item *,
                                        struct cmd_find_state *, struct args *);
static void window_panes_free(struct window_mode_entry *);
static void window_panes_resize(struct window_mode_entry *, unsigned int, unsigned int);
static void window_panes_key(struct window_mode_entry *, struct client *, struct session *,
                             struct winlink *, key_code, struct mouse_event *);

const struct window_mode window_panes_mode = {
    .name = "panes-mode",
    .default_format = nullptr,
    .flags = 0xF,
    .init = window_panes_init,
    .free = window_panes_free,
    .resize = window_panes_resize,
    .update = nullptr,
    .style_changed = nullptr,
    .key = window_panes_key,
    .key_table = nullptr,
    .command = nullptr,
    .formats = nullptr,
    .get_screen = nullptr,
};

static void window_panes_draw_pane(struct window_panes_data *data, struct screen_write_ctx *ctx,
                                   struct window *w, struct session *s, struct window_pane *wp,
                                   unsigned int scale_x, unsigned int scale_y) {
  struct screen *ms = &data->screen;
  unsigned int sx = screen_size_x(ms), sy = screen_size_y(ms);
  auto scale = [](unsigned int v, unsigned int to, unsigned int from) {
    return from == 0 ? v : (unsigned int)((unsigned long long)to * v / from);
  };
  // A zoomed window keeps the tiled layout set aside: draw the panes where they lie in it.
  struct layout_cell *lc = wp->saved_layout_cell != nullptr ? wp->saved_layout_cell
                                                            : wp->layout_cell;
  if (lc == nullptr || lc->sx == 0 || lc->sy == 0 || lc->xoff < 0 || lc->yoff < 0)
    return;
  unsigned int x = scale_x ? scale((unsigned int)lc->xoff, sx, w->sx) : (unsigned int)lc->xoff;
  unsigned int y = scale_y ? scale((unsigned int)lc->yoff, sy, w->sy) : (unsigned int)lc->yoff;
  unsigned int pw = scale_x ? scale(lc->sx, sx, w->sx) : lc->sx;
  unsigned int ph = scale_y ? scale(lc->sy, sy, w->sy) : lc->sy;
  if (x >= sx || y >= sy)
    return;
  pw = std::max(1u, std::min(pw, sx - x));
  ph = std::max(1u, std::min(ph, sy - y));
  unsigned int idx;
  if (window_pane_index(wp, &idx) != 0)
    return;
  data->rects.push_back({wp->id, x, y, pw, ph});

  struct screen *src = wp == data->wp && !wp->modes.empty() ? &wp->base : wp->screen;
  screen_write_cursormove(ctx, (int)x, (int)y, 0);
  if (!scale_x && !scale_y)
    screen_write_fast_copy(ctx, src, 0, screen_hsize(src), std::min(pw, screen_size_x(src)),
                           std::min(ph, screen_size_y(src)));
  else
    screen_write_preview(ctx, src, pw, ph);

  char digits[16];
  int dlen = snprintf(digits, sizeof digits, "%u", idx);
  char letter = idx >= 10 && idx <= 34 ? (char)('a' + idx - 10) : 0;
  if (pw < (unsigned int)dlen)
    return;
  struct format_tree *ft = format_create_defaults(nullptr, nullptr, s, nullptr, wp);
  struct grid_cell colour;
  style_apply(&colour, w->options,
              wp == w->active ? "display-panes-active-colour" : "display-panes-colour", ft);
  const char *fmt = options_get_string(w->options, "display-panes-format");
  unsigned int min_h = *fmt == '\0' ? 5 : 7;
  struct grid_cell gc = grid_default_cell;
  gc.fg = colour.fg;
  if (pw < 6 * (unsigned int)dlen - 1 || ph < min_h) {
    unsigned int len = (unsigned int)dlen + (letter != 0 && pw >= (unsigned int)dlen + 2 ? 2 : 0);
    screen_write_cursormove(ctx, (int)(x + (pw - std::min(pw, len)) / 2), (int)(y + ph / 2), 0);
    if (len > (unsigned int)dlen)
      screen_write_puts(ctx, &gc, "%s %c", digits, letter);
    else
      screen_write_puts(ctx, &gc, "%s", digits);
  } else {
    unsigned int gx = x + (pw - 6 * dlen + 1) / 2, gy = y + (ph - 5) / 2;
    struct grid_cell lit = grid_default_cell;
    lit.bg = colour.fg;
    for (int i = 0; i < dlen; i++) {
      int g = window_clock_glyph(digits[i]);
      for (int j = 0; j < 5; j++) {
        for (int k = 0; k < 5; k++) {
          if (!window_clock_table[g][j][k])
            continue;
          screen_write_cursormove(ctx, (int)(gx + 6 * i + k), (int)(gy + j), 0);
          screen_write_putc(ctx, &lit, ' ');
        }
      }
    }
    if (letter != 0 && ph >= 7 && gy + 5 < y + ph) {
      screen_write_cursormove(ctx, (int)(gx + 6 * dlen - 3), (int)(gy + 5), 0);
      screen_write_putc(ctx, &gc, (unsigned char)letter);
    }
  }
  if (*fmt != '\0' && ph > 1) {
    char *expanded = format_expand(ft, fmt);
    screen_write_cursormove(ctx, (int)x, (int)y, 0);
    format_draw(ctx, &gc, pw, expanded, nullptr, 0);
    free(expanded);
  }
  format_free(ft);
}

static void window_panes_draw(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  struct window *w = window_find_by_id(data->window_id);
  data->rects.clear();
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &data->screen);
  screen_write_clearscreen(&ctx, 8);
  if (w != nullptr) {
    struct session *s = data->fallback;
    unsigned int sx = screen_size_x(&data->screen), sy = screen_size_y(&data->screen);
    int scaled = sx < w->sx || sy < w->sy;
    for (struct window_pane *loop : w->panes)
      window_panes_draw_pane(data, &ctx, w, s, loop, scaled, scaled);
  }
  screen_write_stop(&ctx);
  wme->wp->flags |= PANE_REDRAW;
}

static void window_panes_timer(evutil_socket_t, short, void *arg) {
  auto *wme = static_cast<struct window_mode_entry *>(arg);
  window_pane_reset_mode(wme->wp);
}

static struct screen *window_panes_init(struct window_mode_entry *wme, struct cmdq_item *item,
                                        struct cmd_find_state *fs, struct args *args) {
  if (item == nullptr || cmdq_get_cmd(item) == nullptr || fs == nullptr || args == nullptr)
    return nullptr;
  struct window_pane *wp = wme->wp;
  struct window *w = fs->wl != nullptr ? fs->wl->window : wp->window;
  unsigned long long duration;
  if (args_has(args, 'd')) {
    char *cause = nullptr;
    duration = (unsigned long long)args_strtonum(args, 'd', 0, WINDOW_PANES_MAX_DURATION, &cause);
    if (cause != nullptr) {
      cmdq_error(item, "delay %s", cause);
      free(cause);
      return nullptr;
    }
  } else
    duration = (unsigned long long)options_get_number(w->options, "display-panes-time");

  auto *data = new window_panes_data();
  wme->data = data;
  data->wp = wp;
  data->fallback = fs->s;
  screen_init(&data->screen, screen_size_x(&wp->base), screen_size_y(&wp->base), 0);
  data->screen.mode &= ~MODE_CURSOR;
  data->state = args_make_commands_prepare(cmdq_get_cmd(item), item, 0,
                                           "select-pane -t \"%%%\"", 0, 0);
  struct cmd_find_state *source = cmdq_get_source(item);
  if (args_has(args, 's') && source != nullptr && source->wl != nullptr)
    w = source->wl->window;
  data->window_id = w->id;
  data->no_select = args_has(args, 'N');
  if (args_has(args, 'Z'))
    data->zoomed = -1;
  else {
    data->zoomed = (wp->window->flags & WINDOW_ZOOMED) != 0;
    if (!data->zoomed && window_zoom(wp) == 0)
      server_redraw_window(wp->window);
  }
  data->duration = duration;
  if (duration != 0) {
    struct event_base *base = osdep_event_base();
    if (base != nullptr) {
      evtimer_assign(&data->timer, base, window_panes_timer, wme);
      data->timer_set = 1;
      struct timeval tv = {(time_t)(duration / 1000), (suseconds_t)((duration % 1000) * 1000)};
      evtimer_add(&data->timer, &tv);
    }
  }
  window_panes_draw(wme);
  return &data->screen;
}

static void window_panes_free(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  if (data->timer_set)
    evtimer_del(&data->timer);
  struct window *w = wme->wp->window;
  if (data->zoomed == 0)
    window_unzoom(w, 1);
  server_redraw_window(w);
  server_redraw_window_borders(w);
  server_status_window(w);
  if (data->state != nullptr)
    args_make_commands_free(data->state);
  screen_free(&data->screen);
  delete data;
}

static void window_panes_resize(struct window_mode_entry *wme, unsigned int sx, unsigned int sy) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  screen_resize(&data->screen, sx, sy, 0);
  window_panes_draw(wme);
}

static void window_panes_pick(struct window_mode_entry *wme, struct client *c,
                              struct window_pane *pick) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  struct window *w = window_find_by_id(data->window_id);
  if (w != nullptr && (w->flags & WINDOW_ZOOMED))
    window_unzoom(w, 1);
  char *expanded = nullptr;
  xasprintf(&expanded, "%%%u", pick->id);
  char *argv[] = {expanded};
  char *error = nullptr;
  struct cmd_list *cmdlist = args_make_commands(data->state, 1, argv, &error);
  if (cmdlist == nullptr) {
    cmdq_append(c, cmdq_get_error(error));
    free(error);
  } else
    cmdq_append(c, cmdq_get_command(cmdlist, nullptr));
  free(expanded);
  window_pane_reset_mode(wme->wp);
}

static void window_panes_key(struct window_mode_entry *wme, struct client *c, struct session *,
                             struct winlink *, key_code key, struct mouse_event *m) {
  auto *data = static_cast<struct window_panes_data *>(wme->data);
  key_code type = (key & KEYC_MASK_TYPE) >> KEYC_TYPE_SHIFT;
  int mouse = (type >= KEYC_TYPE_MOUSE_FIRST && type <= KEYC_TYPE_MOUSE_LAST) ||
              (key & KEYC_MASK_KEY) == KEYC_MOUSE;
  if (key == 'q' || key == '\033') {
    window_pane_reset_mode(wme->wp);
    return;
  }
  if (data->no_select)
    return;
  struct window *w = window_find_by_id(data->window_id);
  int index = -1;
  if (key >= '0' && key <= '9')
    index = (int)(key - '0');
  else if (key >= 'a' && key <= 'z')
    index = 10 + (int)(key - 'a');
  if (index != -1) {
    struct window_pane *pick = w != nullptr ? window_pane_at_index(w, (unsigned int)index) : nullptr;
    if (pick == nullptr)
      window_pane_reset_mode(wme->wp);
    else
      window_panes_pick(wme, c, pick);
    return;
  }
  if (mouse) {
    unsigned int x, y;
    if (m != nullptr && strcmp(key_string_lookup_key(key, 0), "MouseDown1Pane") == 0 &&
        cmd_mouse_at(wme->wp, m, &x, &y, 0) == 0) {
      for (auto it = data->rects.rbegin(); it != data->rects.rend(); ++it) {
        if (x >= it->x && x < it->x + it->w && y >= it->y && y < it->y + it->h) {
          struct window_pane *pick = window_pane_find_by_id(it->id);
          if (pick != nullptr)
            window_panes_pick(wme, c, pick);
          return;
        }
      }
    }
    return;
  }
  window_pane_reset_mode(wme->wp);
}
