/*
 * Opens and closes screen writers, prepares the context handed to each drawing command, and holds
 * back drawing while a synchronized update runs. A writer is started by one of three start
 * functions, which share one initializer, and must be stopped so that queued text goes out and its
 * item is released. Drawing is decided by screen_write_should_draw: during a synchronized update
 * it records lines in the pane's dirty bitmap instead, and those lines are repainted from the grid
 * when the update ends, either on request or when a timer expires.
 */
#include "helper/screen/screen_write.h"

#include <cstdlib>
#include <cstring>
#include <event2/event.h>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/screen/records.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_write_internal.h"
#include "helper/screen/screen_services.h"

// Nothing this writer changes can be drawn. What the lists hold is kept (a synchronized update
// may still draw it), but lists that hold nothing need not be moved on every scroll.
static void screen_write_set_unseen(struct screen_write_ctx *ctx) {
  // The scan ends at the first line with queued items or a pending redraw, so the flag is set only
  // when the whole list is idle.
  struct screen *s = ctx->s;
  ctx->flags |= SCREEN_WRITE_UNSEEN;
  bool empty = true;
  for (unsigned int y = 0; y < screen_size_y(s) && empty; y++)
    empty = TAILQ_EMPTY(&s->write_list[y].items) && !s->write_list[y].redraw;
  if (empty)
    ctx->flags |= SCREEN_WRITE_NOTHING_QUEUED;
}

// Zeroes the context, so a start function must set its own fields after this call. The per-line
// lists belong to the screen and are made once, while the item belongs to this writer and is given
// back in screen_write_stop.
static void screen_write_init(struct screen_write_ctx *ctx, struct screen *s) {
  memset(ctx, 0, sizeof *ctx);
  ctx->s = s;
  if (s->write_list == nullptr)
    screen_write_make_list(s);
  ctx->item = screen_write_get_citem();
  ctx->scrolled = 0;
  ctx->bg = 8;
  if (!screen_services.any_client_draws())
    screen_write_set_unseen(ctx);
}

void screen_write_start_pane(struct screen_write_ctx *ctx, struct window_pane *wp,
                             struct screen *s) {
  // A null screen means whatever the pane shows now, which may differ from wp->base.
  if (s == nullptr)
    s = wp->screen;
  screen_write_init(ctx, s);
  ctx->wp = wp;
  if (wp->read_threaded)
    ctx->flags |= SCREEN_WRITE_FLOOD;
  // Has to come after ctx->wp is set, since the check does nothing without a pane. The initializer
  // only asked whether any client draws at all; this asks about this pane.
  screen_write_check_seen(ctx);
  if (log_get_level() != 0)
    log_debug("%s: size %ux%u, pane %%%u (at %u,%u)", "screen_write_start_pane",
              screen_size_x(ctx->s), screen_size_y(ctx->s), wp->id, wp->xoff, wp->yoff);
}

void screen_write_check_seen(struct screen_write_ctx *ctx) {
  // Never the other way: a writer that stopped drawing leaves the clients' terminals behind the
  // grid, and only a redraw of the pane brings them level again.
  if (ctx->wp != nullptr && !(ctx->flags & SCREEN_WRITE_UNSEEN) &&
      !screen_services.pane_drawn_anywhere(ctx->wp))
    screen_write_set_unseen(ctx);
}

// ctx->wp stays null here, so pane checks are skipped and cb supplies the position, palette and
// client details each time a tty context is built.
void screen_write_start_callback(struct screen_write_ctx *ctx, struct screen *s,
                                 screen_write_init_ctx_cb cb, void *arg) {
  screen_write_init(ctx, s);
  ctx->init_ctx_cb = cb;
  ctx->arg = arg;
  if (log_get_level() != 0)
    log_debug("%s: size %ux%u, with callback", "screen_write_start_callback",
              screen_size_x(ctx->s), screen_size_y(ctx->s));
}

void screen_write_start(struct screen_write_ctx *ctx, struct screen *s) {
  screen_write_init(ctx, s);
  if (log_get_level() != 0)
    log_debug("%s: size %ux%u, no pane", "screen_write_start", screen_size_x(ctx->s),
              screen_size_y(ctx->s));
}

// Order matters: the text being collected is closed first, then everything queued is flushed, and
// only then is the item released.
void screen_write_stop(struct screen_write_ctx *ctx) {
  screen_write_collect_end(ctx);
  screen_write_collect_flush(ctx, 0, "screen_write_stop");
  screen_write_free_citem(ctx->item);
  ctx->item = nullptr;
}

// Marks the whole pane for redraw. From then on screen_write_should_draw answers 0 for it. A
// writer with no pane has a null arg and nothing to mark.
static void screen_write_redraw_cb(const struct tty_ctx *ttyctx) {
  auto *wp = static_cast<struct window_pane *>(ttyctx->arg);
  if (wp != nullptr)
    wp->flags |= PANE_REDRAW;
}

// A pane is obscured when part of it lies outside its window. Floating panes that cover it join
// this test with the floating layout.
static bool screen_write_pane_obscured(struct window_pane *wp) {
  struct window *w = wp->window;
  if (w == nullptr)
    return false;
  // Negative offsets are caught first, because the casts below would turn them into huge values. A
  // pane at column 70 that is 20 wide ends at 90 and is obscured in a window 80 wide.
  if (wp->xoff < 0 || wp->yoff < 0)
    return true;
  return (unsigned int)wp->xoff + wp->sx > w->sx || (unsigned int)wp->yoff + wp->sy > w->sy;
}

void screen_write_init_tty_ctx(struct screen_write_ctx *ctx, struct tty_ctx *ttyctx, int sync,
                               int check) {
  struct screen *s = ctx->s;
  struct window_pane *wp = ctx->wp;

  memset(ttyctx, 0, sizeof *ttyctx);
  ttyctx->s = s;
  ttyctx->sx = screen_size_x(s);
  ttyctx->sy = screen_size_y(s);
  ttyctx->ocx = s->cx;
  ttyctx->ocy = s->cy;
  ttyctx->orlower = s->rlower;
  ttyctx->orupper = s->rupper;

  if (check && wp != nullptr) {
    // The answer is worked out once and kept in the writer's flags, so a pane moved while the
    // writer is open keeps the earlier answer.
    if (ctx->flags & SCREEN_WRITE_OBSCURED_CHECKED) {
      if (ctx->flags & SCREEN_WRITE_OBSCURED)
        ttyctx->flags |= TTY_CTX_OBSCURED;
    } else {
      ctx->flags |= SCREEN_WRITE_OBSCURED_CHECKED;
      if (screen_write_pane_obscured(wp)) {
        ctx->flags |= SCREEN_WRITE_OBSCURED;
        ttyctx->flags |= TTY_CTX_OBSCURED;
      }
    }
  }

  memcpy(&ttyctx->defaults, &grid_default_cell, sizeof ttyctx->defaults);
  ttyctx->style.defaults = &ttyctx->defaults;
  ttyctx->style.hyperlinks = s->hyperlinks;

  if (ctx->init_ctx_cb != nullptr) {
    // The callback may set both defaults and palette. Only a default still at 8 afterwards takes
    // the palette's colour, so a colour chosen by the callback wins.
    ctx->init_ctx_cb(ctx, ttyctx);
    if (ttyctx->palette != nullptr) {
      if (ttyctx->defaults.fg == 8)
        ttyctx->defaults.fg = ttyctx->palette->fg;
      if (ttyctx->defaults.bg == 8)
        ttyctx->defaults.bg = ttyctx->palette->bg;
    }
  } else {
    ttyctx->redraw_cb = screen_write_redraw_cb;
    if (wp != nullptr) {
      ttyctx->palette = &wp->palette;
      if (wp->palette.fg != 8)
        ttyctx->defaults.fg = wp->palette.fg;
      if (wp->palette.bg != 8)
        ttyctx->defaults.bg = wp->palette.bg;
      ttyctx->arg = wp;
      ttyctx->set_client_cb = screen_services.pane_set_client;
    }
  }
  ttyctx->style.palette = ttyctx->palette;

  // Only the first context built by a writer announces the start of drawing; the flag keeps later
  // ones from repeating it.
  if (!(ctx->flags & SCREEN_WRITE_SYNC)) {
    if (wp == nullptr) {
      ttyctx->flags |= TTY_CTX_NO_PANE;
      if (sync)
        ttyctx->flags |= TTY_CTX_SYNC;
    } else if ((wp->window != nullptr && wp != wp->window->active) || wp->screen != &wp->base ||
               sync) {
      ttyctx->flags |= TTY_CTX_SYNC;
    }
    screen_services.draw_on_clients(screen_services.draw_sync_start, ttyctx);
    ctx->flags |= SCREEN_WRITE_SYNC;
  }
}

// A coordinate of -1 leaves that axis alone. On a screen 80 wide, x 80 is kept, while 81 becomes
// 79.
void screen_write_place_cursor(struct screen_write_ctx *ctx, int x, int y) {
  struct screen *s = ctx->s;
  if (x != -1 && y != -1 && (unsigned int)x == s->cx && (unsigned int)y == s->cy)
    return;
  if (x != -1) {
    // The column equal to the width is kept: it is the pending wrap after the last column.
    if ((unsigned int)x > screen_size_x(s))
      x = (int)screen_size_x(s) - 1;
    s->cx = (unsigned int)x;
  }
  if (y != -1) {
    if ((unsigned int)y > screen_size_y(s) - 1)
      y = (int)screen_size_y(s) - 1;
    s->cy = (unsigned int)y;
  }
}

// ---- Drawing decisions and synchronized update ---------------------------------------------

static void screen_write_mark_dirty(struct window_pane *wp, unsigned int y, unsigned int n) {
  unsigned int sy = screen_size_y(&wp->base);
  if (n == 0 || y >= sy)
    return;
  if (wp->dirty_lines != nullptr && wp->dirty_size != sy) {
    // The height changed during the update: every line must be redrawn.
    free(wp->dirty_lines);
    wp->dirty_lines = static_cast<uint8_t *>(malloc((sy + 7) / 8));
    if (wp->dirty_lines == nullptr)
      fatal("bit_alloc failed");
    // Sets every bit, the requested lines included, so there is nothing more to mark.
    memset(wp->dirty_lines, 0xff, (sy + 7) / 8);
    wp->dirty_size = sy;
    return;
  }
  if (wp->dirty_lines == nullptr) {
    wp->dirty_lines = static_cast<uint8_t *>(calloc((sy + 7) / 8, 1));
    if (wp->dirty_lines == nullptr)
      fatal("bit_alloc failed");
    wp->dirty_size = sy;
  }
  if (y + n > sy)
    n = sy - y;
  for (unsigned int i = y; i < y + n; i++)
    wp->dirty_lines[i >> 3] |= (uint8_t)(1 << (i & 7));
}

// Not a pure test: during a synchronized update it also marks lines y to y + n - 1 dirty. A pane
// already awaiting a full redraw records nothing, and a writer without a pane is refused without
// any record.
int screen_write_should_draw(struct screen_write_ctx *ctx, unsigned int y, unsigned int n) {
  struct window_pane *wp = ctx->wp;
  if (wp == nullptr)
    return !(ctx->s->mode & MODE_SYNC);
  if (wp->flags & PANE_REDRAW)
    return 0;
  if (!(ctx->s->mode & MODE_SYNC))
    return 1;
  screen_write_mark_dirty(wp, y, n);
  return 0;
}

void screen_write_redraw_line(struct screen_write_ctx *ctx, struct tty_ctx *ttyctx,
                              unsigned int y) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);
  struct grid_cell gc, sel;

  // With no floating panes the visible part of the row is the whole row.
  ttyctx->num = sx;
  // Overwrites the cursor position and count in the caller's context, so one context can serve
  // many lines in turn.
  ttyctx->ocx = 0;
  ttyctx->ocy = y;
  if (sx == 1) {
    grid_view_get_cell(s->grid, 0, y, &gc);
    if (gc.data.size == 1 && gc.data.width == 1 && gc.data.data[0] >= 0x20 &&
        gc.data.data[0] != 0x7f &&
        !(gc.flags & (GRID_FLAG_TAB | GRID_FLAG_CLEARED | GRID_FLAG_PADDING))) {
      // The cell pointer refers to locals of this function and is good only until it returns.
      if (screen_check_selection(s, 0, y) && screen_select_cell(s, &sel, &gc))
        ttyctx->cell = &sel;
      else
        ttyctx->cell = &gc;
      screen_services.draw_on_clients(screen_services.draw_one_cell, ttyctx);
      return;
    }
  }
  screen_services.draw_on_clients(screen_services.draw_line_again, ttyctx);
}

static void screen_write_sync_callback(evutil_socket_t, short, void *arg) {
  auto *wp = static_cast<struct window_pane *>(arg);
  log_debug("%s: %%%u sync timer expired", "screen_write_sync_callback", wp->id);
  if (wp->sync_timer_set) {
    evtimer_del(&wp->sync_timer);
  }
  if (wp->base.mode & MODE_SYNC) {
    // Cleared before the repaint, since with the mode set screen_write_should_draw would mark
    // lines dirty again rather than let them be drawn.
    wp->base.mode &= ~MODE_SYNC;
    screen_write_flush_dirty(wp);
  }
}

void screen_write_start_sync(struct window_pane *wp) {
  if (wp == nullptr)
    return;
  wp->base.mode |= MODE_SYNC;
  struct event_base *base = osdep_event_base();
  // sync_timer_set means the timer has been assigned, not that it is pending. Assigning happens
  // once, as a pending event must not be assigned again.
  if (!wp->sync_timer_set && base != nullptr) {
    evtimer_assign(&wp->sync_timer, base, screen_write_sync_callback, wp);
    wp->sync_timer_set = 1;
  }
  if (wp->sync_timer_set) {
    struct timeval tv = {1, 0};
    // Adding a pending timer reschedules it, so each new start allows another full second. Without
    // an event base there is no timeout, and only an explicit stop ends the update.
    evtimer_add(&wp->sync_timer, &tv);
  }
  log_debug("%s: %%%u started sync mode", "screen_write_start_sync", wp->id);
}

void screen_write_stop_sync(struct window_pane *wp) {
  if (wp == nullptr || !(wp->base.mode & MODE_SYNC))
    return;
  if (wp->sync_timer_set)
    evtimer_del(&wp->sync_timer);
  wp->base.mode &= ~MODE_SYNC;
  screen_write_flush_dirty(wp);
  log_debug("%s: %%%u stopped sync mode", "screen_write_stop_sync", wp->id);
}

void screen_write_end_sync(struct screen_write_ctx *ctx) {
  struct window_pane *wp = ctx->wp;
  if (wp == nullptr || !(wp->base.mode & MODE_SYNC))
    return;
  // Deals with this writer's queue while the mode is still on, before the dirty lines are
  // repainted.
  screen_write_collect_flush(ctx, 0, "screen_write_end_sync");
  if (wp->base.mode & MODE_SYNC)
    screen_write_stop_sync(wp);
}

void screen_write_flush_dirty(struct window_pane *wp) {
  if (wp->dirty_lines == nullptr)
    return;
  struct screen_write_ctx ctx;
  struct tty_ctx ttyctx;
  // Uses a writer of its own on wp->base, where the mode and dirty lines are kept, whatever screen
  // the pane currently shows.
  screen_write_start_pane(&ctx, wp, &wp->base);
  screen_write_init_tty_ctx(&ctx, &ttyctx, 1, 1);
  unsigned int n = 0;
  // Bounded by both the bitmap's height and the current one, as the screen may have been resized
  // since the last mark.
  for (unsigned int y = 0; y < wp->dirty_size && y < screen_size_y(&wp->base); y++) {
    if (wp->dirty_lines[y >> 3] & (1 << (y & 7))) {
      screen_write_redraw_line(&ctx, &ttyctx, y);
      n++;
    }
  }
  log_debug("%s: %%%u had %u dirty lines", "screen_write_flush_dirty", wp->id, n);
  screen_write_stop(&ctx);
  screen_write_clear_dirty(wp);
}

// A null bitmap stands for no dirty lines; the next mark then allocates a zeroed one at the
// current height.
void screen_write_clear_dirty(struct window_pane *wp) {
  free(wp->dirty_lines);
  wp->dirty_lines = nullptr;
  wp->dirty_size = 0;
}
