#include "helper/screen/screen_write.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <event2/event.h>

#include "helper/base/colour.h"
#include "helper/format/format_draw.h"
#include "helper/base/log.h"
#include "helper/status/menu.h"
#include "helper/format/options.h"
#include "helper/base/osdep.h"
#include "helper/tty/tty_acs.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input_services.h"
#include "helper/session/session.h"
#include "helper/tty/tty_services.h"

// Spare collect items: an item is in exactly one place, a context, a line's list or here, and is
// never freed while the process runs.
static struct screen_write_citem_list screen_write_citem_freelist =
    TAILQ_HEAD_INITIALIZER(screen_write_citem_freelist);

static struct screen_write_citem *screen_write_get_citem(void) {
  struct screen_write_citem *ci = TAILQ_FIRST(&screen_write_citem_freelist);
  if (ci != nullptr) {
    TAILQ_REMOVE(&screen_write_citem_freelist, ci, entry);
    memset(ci, 0, sizeof *ci);
    return ci;
  }
  return static_cast<struct screen_write_citem *>(xcalloc(1, sizeof(struct screen_write_citem)));
}

// Spare items are taken from the front and given back to it, so that the next item taken is one
// just used, still in the cache.
static void screen_write_free_citem(struct screen_write_citem *ci) {
  TAILQ_INSERT_HEAD(&screen_write_citem_freelist, ci, entry);
}

// Row y's queue. The queues are a ring, which a scroll of the whole screen turns by one instead
// of moving every row's queue up: write_rows is a window onto a table of the queues' addresses
// that holds them twice over, so that a row is found without wrapping its index.
static inline struct screen_write_cline *screen_write_line(struct screen *s, unsigned int y) {
  return s->write_rows[y];
}

static struct screen_write_cline **screen_write_ring(struct screen *s) {
  return reinterpret_cast<struct screen_write_cline **>(s->write_list + screen_size_y(s));
}

static void screen_write_discard_line(struct screen_write_cline *cl) {
  cl->redraw = false;
  // The whole list goes to the front of the spares at once: the spares join the end of the
  // line's list, which then moves over.
  if (!TAILQ_EMPTY(&cl->items)) {
    TAILQ_CONCAT(&cl->items, &screen_write_citem_freelist, entry);
    TAILQ_CONCAT(&screen_write_citem_freelist, &cl->items, entry);
  }
}

static void screen_write_discard_all(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  if (!(ctx->flags & SCREEN_WRITE_NOTHING_QUEUED)) {
    for (unsigned int y = 0; y < screen_size_y(s); y++)
      screen_write_discard_line(&s->write_list[y]);
  }
  ctx->scrolled = 0;
  ctx->bg = 8;
  ctx->flags |= SCREEN_WRITE_NOTHING_QUEUED;
}

void screen_write_make_list(struct screen *s) {
  unsigned int sy = screen_size_y(s);
  // The queues and the table of their addresses in one allocation.
  s->write_list = static_cast<struct screen_write_cline *>(
      xcalloc(1, sy * sizeof *s->write_list + 2 * sy * sizeof *s->write_rows));
  struct screen_write_cline **ring = screen_write_ring(s);
  for (unsigned int y = 0; y < sy; y++) {
    TAILQ_INIT(&s->write_list[y].items);
    ring[y] = ring[y + sy] = &s->write_list[y];
  }
  s->write_rows = ring;
}

void screen_write_free_list(struct screen *s) {
  for (unsigned int y = 0; y < screen_size_y(s); y++) {
    screen_write_discard_line(&s->write_list[y]);
    free(s->write_list[y].data);
  }
  free(s->write_list);
  s->write_list = nullptr;
  s->write_rows = nullptr;
}

// Nothing this writer changes can be drawn. What the lists hold is kept (a synchronized update
// may still draw it), but lists that hold nothing need not be moved on every scroll.
static void screen_write_set_unseen(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  ctx->flags |= SCREEN_WRITE_UNSEEN;
  bool empty = true;
  for (unsigned int y = 0; y < screen_size_y(s) && empty; y++)
    empty = TAILQ_EMPTY(&s->write_list[y].items) && !s->write_list[y].redraw;
  if (empty)
    ctx->flags |= SCREEN_WRITE_NOTHING_QUEUED;
}

static void screen_write_init(struct screen_write_ctx *ctx, struct screen *s) {
  memset(ctx, 0, sizeof *ctx);
  ctx->s = s;
  if (s->write_list == nullptr)
    screen_write_make_list(s);
  ctx->item = screen_write_get_citem();
  ctx->scrolled = 0;
  ctx->bg = 8;
  if (!tty_write_has_target())
    screen_write_set_unseen(ctx);
}

void screen_write_start_pane(struct screen_write_ctx *ctx, struct window_pane *wp,
                             struct screen *s) {
  if (s == nullptr)
    s = wp->screen;
  screen_write_init(ctx, s);
  ctx->wp = wp;
  if (wp->read_threaded)
    ctx->flags |= SCREEN_WRITE_FLOOD;
  screen_write_check_seen(ctx);
  if (log_get_level() != 0)
    log_debug("%s: size %ux%u, pane %%%u (at %u,%u)", "screen_write_start_pane",
              screen_size_x(ctx->s), screen_size_y(ctx->s), wp->id, wp->xoff, wp->yoff);
}

void screen_write_check_seen(struct screen_write_ctx *ctx) {
  // Never the other way: a writer that stopped drawing leaves the clients' terminals behind the
  // grid, and only a redraw of the pane brings them level again.
  if (ctx->wp != nullptr && !(ctx->flags & SCREEN_WRITE_UNSEEN) &&
      !tty_write_pane_has_target(ctx->wp))
    screen_write_set_unseen(ctx);
}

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

void screen_write_stop(struct screen_write_ctx *ctx) {
  screen_write_collect_end(ctx);
  screen_write_collect_flush(ctx, 0, "screen_write_stop");
  screen_write_free_citem(ctx->item);
  ctx->item = nullptr;
}

static void screen_write_redraw_cb(const struct tty_ctx *ttyctx) {
  auto *wp = static_cast<struct window_pane *>(ttyctx->arg);
  if (wp != nullptr)
    wp->flags |= PANE_REDRAW;
}

static bool screen_write_pane_under_menu(struct window_pane *wp) {
  struct menu_data *md = wp->window->menu;
  if (md == nullptr)
    return false;
  long mx = menu_x(md), my = menu_y(md);
  return wp->xoff < mx + (long)menu_width(md) && mx < wp->xoff + (long)wp->sx &&
         wp->yoff < my + (long)menu_height(md) && my < wp->yoff + (long)wp->sy;
}

// Whether and where a change of a pane is drawn on one client: 0 skips the client, -1 stops the
// command for every client (a redraw of the pane is due anyway), 1 draws.
static int screen_write_set_client_cb(struct tty_ctx *ttyctx, struct client *c) {
  auto *wp = static_cast<struct window_pane *>(ttyctx->arg);

  if (ttyctx->flags & TTY_CTX_ALLOW_HIDDEN)
    return session_has(c->session, wp->window) ? 1 : 0;
  if (c->session->curw == nullptr || c->session->curw->window != wp->window)
    return 0;
  if (wp->flags & PANE_REDRAW)
    return -1;
  if (c->flags & CLF_REDRAW_WINDOW) {
    log_debug("%s: adding %%%u to deferred redraw", c->name, wp->id);
    wp->flags |= (PANE_REDRAW | PANE_REDRAWSCROLLBAR);
    return -1;
  }
  // A menu open over the pane stays on top: the pane is redrawn whole and the menu after it.
  if (screen_write_pane_under_menu(wp)) {
    wp->flags |= PANE_REDRAW;
    return -1;
  }

  if (tty_window_offset(&c->tty, &ttyctx->wox, &ttyctx->woy, &ttyctx->wsx, &ttyctx->wsy))
    ttyctx->flags |= TTY_CTX_LARGER;
  else
    ttyctx->flags &= ~TTY_CTX_LARGER;
  ttyctx->xoff = ttyctx->rxoff = (unsigned int)wp->xoff;
  ttyctx->yoff = ttyctx->ryoff = (unsigned int)wp->yoff;
  if (status_at_line(c) == 0)
    ttyctx->yoff += status_line_size(c);
  return 1;
}

// A pane is obscured when part of it lies outside its window. Floating panes that cover it join
// this test with the floating layout.
static bool screen_write_pane_obscured(struct window_pane *wp) {
  struct window *w = wp->window;
  if (w == nullptr)
    return false;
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
      ttyctx->set_client_cb = screen_write_set_client_cb;
    }
  }
  ttyctx->style.palette = ttyctx->palette;

  if (!(ctx->flags & SCREEN_WRITE_SYNC)) {
    if (wp == nullptr) {
      ttyctx->flags |= TTY_CTX_NO_PANE;
      if (sync)
        ttyctx->flags |= TTY_CTX_SYNC;
    } else if ((wp->window != nullptr && wp != wp->window->active) || wp->screen != &wp->base ||
               sync) {
      ttyctx->flags |= TTY_CTX_SYNC;
    }
    tty_write(tty_cmd_syncstart, ttyctx);
    ctx->flags |= SCREEN_WRITE_SYNC;
  }
}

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
  ttyctx->ocx = 0;
  ttyctx->ocy = y;
  if (sx == 1) {
    grid_view_get_cell(s->grid, 0, y, &gc);
    if (gc.data.size == 1 && gc.data.width == 1 && gc.data.data[0] >= 0x20 &&
        gc.data.data[0] != 0x7f &&
        !(gc.flags & (GRID_FLAG_TAB | GRID_FLAG_CLEARED | GRID_FLAG_PADDING))) {
      if (screen_check_selection(s, 0, y) && screen_select_cell(s, &sel, &gc))
        ttyctx->cell = &sel;
      else
        ttyctx->cell = &gc;
      tty_write(tty_cmd_cell, ttyctx);
      return;
    }
  }
  tty_write(tty_cmd_redrawline, ttyctx);
}

static void screen_write_sync_callback(evutil_socket_t, short, void *arg) {
  auto *wp = static_cast<struct window_pane *>(arg);
  log_debug("%s: %%%u sync timer expired", "screen_write_sync_callback", wp->id);
  if (wp->sync_timer_set) {
    evtimer_del(&wp->sync_timer);
  }
  if (wp->base.mode & MODE_SYNC) {
    wp->base.mode &= ~MODE_SYNC;
    screen_write_flush_dirty(wp);
  }
}

void screen_write_start_sync(struct window_pane *wp) {
  if (wp == nullptr)
    return;
  wp->base.mode |= MODE_SYNC;
  struct event_base *base = osdep_event_base();
  if (!wp->sync_timer_set && base != nullptr) {
    evtimer_assign(&wp->sync_timer, base, screen_write_sync_callback, wp);
    wp->sync_timer_set = 1;
  }
  if (wp->sync_timer_set) {
    struct timeval tv = {1, 0};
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
  screen_write_collect_flush(ctx, 0, "screen_write_end_sync");
  if (wp->base.mode & MODE_SYNC)
    screen_write_stop_sync(wp);
}

void screen_write_flush_dirty(struct window_pane *wp) {
  if (wp->dirty_lines == nullptr)
    return;
  struct screen_write_ctx ctx;
  struct tty_ctx ttyctx;
  screen_write_start_pane(&ctx, wp, &wp->base);
  screen_write_init_tty_ctx(&ctx, &ttyctx, 1, 1);
  unsigned int n = 0;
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

void screen_write_clear_dirty(struct window_pane *wp) {
  free(wp->dirty_lines);
  wp->dirty_lines = nullptr;
  wp->dirty_size = 0;
}

// ---- Collect lists -------------------------------------------------------------------------

// More items than this at or after a new one's column, and the line is drawn whole instead: a
// program writing all over the screen would otherwise have every item walk a long list.
#define SCREEN_WRITE_LINE_ITEMS_MAX 8

// Puts a new item into the cursor line's list, trimming or splitting what it overlaps; false
// when the line is to be drawn whole, so that the item is not queued (and freed unless it is the
// context's own, which the caller empties once done with it).
static bool screen_write_collect_trim(struct screen_write_ctx *ctx,
                                      struct screen_write_citem *ci) {
  struct screen_write_cline *cl = screen_write_line(ctx->s, ctx->s->cy);
  unsigned int sx = ci->x, ex = ci->x + ci->used - 1;
  struct screen_write_citem *before = nullptr, *next;
  ctx->flags &= ~SCREEN_WRITE_NOTHING_QUEUED;

  if (cl->redraw) {
    if (ci != ctx->item)
      screen_write_free_citem(ci);
    return false;
  }

  // Items are kept in column order without overlaps; text usually goes on after the last one.
  struct screen_write_citem *last = TAILQ_LAST(&cl->items, screen_write_citem_list);
  if (last == nullptr || last->x + last->used - 1 < sx) {
    TAILQ_INSERT_TAIL(&cl->items, ci, entry);
    if (ci == ctx->item)
      ctx->item = screen_write_get_citem();
    return true;
  }

  // Items wholly before the new one are left alone: start at the first that is not, found from
  // the end (usually only the rest of a cleared line lies beyond the text).
  struct screen_write_citem *first = last;
  unsigned int walked = 0;
  for (struct screen_write_citem *c = TAILQ_PREV(last, screen_write_citem_list, entry);
       c != nullptr && c->x + c->used - 1 >= sx;
       c = TAILQ_PREV(c, screen_write_citem_list, entry)) {
    first = c;
    if (++walked == SCREEN_WRITE_LINE_ITEMS_MAX) {
      screen_write_discard_line(cl);
      cl->redraw = true;
      if (ci != ctx->item)
        screen_write_free_citem(ci);
      return false;
    }
  }

  for (struct screen_write_citem *c = first; c != nullptr; c = next) {
    next = TAILQ_NEXT(c, entry);
    unsigned int csx = c->x, cex = c->x + c->used - 1;
    if (cex < sx)
      continue;
    if (csx > ex) {
      before = c;
      break;
    }
    if (csx >= sx && cex <= ex) {
      if (csx == 0 && c->wrapped)
        ci->wrapped = 1;
      TAILQ_REMOVE(&cl->items, c, entry);
      screen_write_free_citem(c);
      continue;
    }
    if (csx < sx && cex <= ex) {
      c->used = sx - csx;
      continue;
    }
    if (csx >= sx && cex > ex) {
      c->used = cex - ex;
      c->x = ex + 1;
      before = c;
      break;
    }
    // The new item lies inside this one: split it around the new item.
    struct screen_write_citem *ci2 = screen_write_get_citem();
    ci2->type = c->type;
    ci2->bg = c->bg;
    memcpy(&ci2->gc, &c->gc, sizeof ci2->gc);
    TAILQ_INSERT_AFTER(&cl->items, c, ci2, entry);
    c->used = sx - csx;
    ci2->x = ex + 1;
    ci2->used = cex - ex;
    before = ci2;
    break;
  }
  if (before == nullptr)
    TAILQ_INSERT_TAIL(&cl->items, ci, entry);
  else
    TAILQ_INSERT_BEFORE(before, ci, entry);
  if (ci == ctx->item)
    ctx->item = screen_write_get_citem();
  return true;
}

// Drops columns x to x + count - 1 of the cursor line from its queued items. A cell drawn at
// once goes out before the queue is flushed; what was queued under it is older than the cell and
// would otherwise be drawn over it.
static void screen_write_collect_cut(struct screen_write_ctx *ctx, unsigned int x,
                                     unsigned int count) {
  struct screen_write_cline *cl = screen_write_line(ctx->s, ctx->s->cy);
  if (count == 0 || TAILQ_EMPTY(&cl->items))
    return;
  // Unseen and outside a synchronized update, the queue is thrown away at the next flush anyway;
  // cutting into the clear each scroll queues would split it at every character.
  if ((ctx->flags & SCREEN_WRITE_UNSEEN) && !(ctx->s->mode & MODE_SYNC))
    return;
  // Put a placeholder over the columns, which trims what lies under it, then take it away.
  struct screen_write_citem *hole = screen_write_get_citem();
  hole->x = x;
  hole->used = count;
  hole->type = CLEAR_CLEAR;
  if (screen_write_collect_trim(ctx, hole)) {
    TAILQ_REMOVE(&cl->items, hole, entry);
    screen_write_free_citem(hole);
  }
}

// A character of more than one byte drawn at once may join the cell left of it on the client's
// terminal, as it did in the pane only if that cell is what the pane held when it arrived: when
// that cell is still queued, the client holds what was there before, so the queue goes first.
static bool screen_write_queued_at(struct screen_write_ctx *ctx, unsigned int x, unsigned int y) {
  struct screen_write_citem *ci;
  struct screen_write_cline *cl = screen_write_line(ctx->s, y);
  TAILQ_FOREACH_REVERSE(ci, &cl->items, screen_write_citem_list, entry) {
    if (ci->x + ci->used <= x)
      return false;
    if (ci->x <= x)
      return true;
  }
  return false;
}

static void screen_write_flush_left_of(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                                       unsigned int x, unsigned int y) {
  if (x != 0 && gc->data.size >= 2 && screen_write_queued_at(ctx, x - 1, y))
    screen_write_collect_flush(ctx, 0, "screen_write_flush_left_of");
}

static void screen_write_insert_clears(struct screen_write_ctx *ctx, unsigned int x,
                                       unsigned int count) {
  struct screen *s = ctx->s;
  log_debug("%s: from %u, size %u", "screen_write_insert_clears", x, count);
  struct grid_cell gc;
  unsigned int start = x;
  int bg = -1;
  for (unsigned int i = x; i < x + count; i++) {
    grid_view_get_cell(s->grid, i, s->cy, &gc);
    if (bg != -1 && gc.bg != bg) {
      struct screen_write_citem *ci = screen_write_get_citem();
      ci->x = start;
      ci->used = i - start;
      ci->type = CLEAR_CLEAR;
      ci->bg = (unsigned int)bg;
      screen_write_collect_trim(ctx, ci);
      start = i;
    }
    bg = gc.bg;
  }
  if (bg != -1) {
    struct screen_write_citem *ci = screen_write_get_citem();
    ci->x = start;
    ci->used = x + count - start;
    ci->type = CLEAR_CLEAR;
    ci->bg = (unsigned int)bg;
    screen_write_collect_trim(ctx, ci);
  }
}

static void screen_write_blank(struct screen *s, unsigned int x, unsigned int y) {
  struct grid_cell gc, blank;
  grid_view_get_cell(s->grid, x, y, &gc);
  memcpy(&blank, &grid_default_cell, sizeof blank);
  blank.bg = gc.bg;
  grid_view_set_cell(s->grid, x, y, &blank);
}

// An edit whose edge falls between a wide character and its padding would leave half of it
// behind: a wide cell with no padding, or padding with no wide cell. When column x holds padding,
// the whole character around it becomes blanks instead.
static void screen_write_split_wide(struct screen *s, unsigned int x, unsigned int y) {
  struct grid *gd = s->grid;
  unsigned int sx = screen_size_x(s);
  if (x == 0 || x >= sx || !(grid_get_line(gd, gd->hsize + y)->flags & GRID_LINE_EXTENDED))
    return;
  struct grid_cell gc;
  grid_view_get_cell(gd, x, y, &gc);
  if (!(gc.flags & GRID_FLAG_PADDING))
    return;
  unsigned int xx = x;
  do {
    screen_write_blank(s, xx, y);
    grid_view_get_cell(gd, --xx, y, &gc);
  } while (xx > 0 && (gc.flags & GRID_FLAG_PADDING));
  screen_write_blank(s, xx, y);
  for (xx = x + 1; xx < sx; xx++) {
    grid_view_get_cell(gd, xx, y, &gc);
    if (!(gc.flags & GRID_FLAG_PADDING))
      break;
    screen_write_blank(s, xx, y);
  }
}

// Padding from the cursor leftwards, which a run stored at the cursor would cut from its wide
// character: the character and its padding become blanks.
[[gnu::noinline, gnu::cold]] static void screen_write_erase_padding_before(
    struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  struct grid_cell cell;
  unsigned int xx;
  for (xx = s->cx; xx > 0; xx--) {
    if (!grid_view_cell_is_padding(s->grid, xx, s->cy))
      break;
    log_debug("%s: padding erased (before) at %u (cx %u)", "screen_write_collect_end", xx, s->cx);
    screen_write_blank(s, xx, s->cy);
  }
  grid_view_get_cell(s->grid, xx, s->cy, &cell);
  if (cell.data.width > 1 || (cell.flags & GRID_FLAG_PADDING)) {
    log_debug("%s: padding erased (before) at %u (cx %u)", "screen_write_collect_end", xx, s->cx);
    screen_write_blank(s, xx, s->cy);
  }
  screen_write_insert_clears(ctx, xx, s->cx - xx);
}

// Padding from the cursor rightwards, left without its wide character by a run stored before it.
[[gnu::noinline, gnu::cold]] static void screen_write_erase_padding_after(
    struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  unsigned int xx;
  for (xx = s->cx; xx < screen_size_x(s); xx++) {
    if (!grid_view_cell_is_padding(s->grid, xx, s->cy))
      break;
    log_debug("%s: padding erased (after) at %u (cx %u)", "screen_write_collect_end", xx, s->cx);
    screen_write_blank(s, xx, s->cy);
  }
  screen_write_insert_clears(ctx, s->cx, xx - s->cx);
}

// Stores a run of text at the cursor and moves the cursor past it, blanking the halves of wide
// characters it writes over. Only padding is looked for around the run, which the flags of a cell
// tell without reading the rest of it; a run rarely meets any, and what it then does is kept off
// the run's own path.
static inline void screen_write_store_run(struct screen_write_ctx *ctx,
                                          const struct grid_cell *gc, const char *text,
                                          unsigned int used) {
  struct screen *s = ctx->s;
  if (s->cx != 0 && grid_view_cell_is_padding(s->grid, s->cx, s->cy))
    screen_write_erase_padding_before(ctx);
  grid_view_set_cells(s->grid, s->cx, s->cy, gc, text, used);
  screen_write_place_cursor(ctx, (int)(s->cx + used), -1);
  if (s->cx < screen_size_x(s) && grid_view_cell_is_padding(s->grid, s->cx, s->cy))
    screen_write_erase_padding_after(ctx);
}

void screen_write_collect_end(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  struct screen_write_citem *ci = ctx->item;
  if (ci->used == 0)
    return;
  struct screen_write_cline *cl = screen_write_line(s, s->cy);

  ci->x = s->cx;
  // Unseen, and outside a synchronized update, the item would serve drawing only: the cells are
  // stored and the item is used again for the next run.
  bool keep = !(ctx->flags & SCREEN_WRITE_UNSEEN) || (s->mode & MODE_SYNC);
  if (keep)
    keep = screen_write_collect_trim(ctx, ci);
  if (log_get_level() != 0)
    log_debug("%s: %u %.*s (at %u,%u)", "screen_write_collect_end", ci->used, (int)ci->used,
              cl->data + ci->x, s->cx, s->cy);
  screen_write_store_run(ctx, &ci->gc, cl->data + ci->x, ci->used);
  // The rendition is copied in whole when the item is next used; what says where and how much it
  // holds is all that needs emptying.
  if (!keep) {
    ci->x = 0;
    ci->wrapped = 0;
    ci->type = (enum screen_write_citem_type)0;
    ci->used = 0;
    ci->bg = 0;
  }
}

void screen_write_collect_add(struct screen_write_ctx *ctx, const struct grid_cell *gc) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);

  bool collect = gc->data.width == 1 && gc->data.size == 1 && gc->data.data[0] <= 0x7e &&
                 !(gc->flags & GRID_FLAG_TAB) && !(gc->attr & GRID_ATTR_CHARSET) &&
                 (s->mode & MODE_WRAP) && !(s->mode & MODE_INSERT) && s->sel == nullptr;
  if (!collect) {
    screen_write_collect_end(ctx);
    screen_write_collect_flush(ctx, 0, "screen_write_collect_add");
    screen_write_cell(ctx, gc);
    return;
  }

  if (s->cx > sx - 1 || ctx->item->used > sx - 1 - s->cx)
    screen_write_collect_end(ctx);
  struct screen_write_citem *ci = ctx->item;

  if (s->cx > sx - 1) {
    log_debug("%s: wrapped at %u,%u", "screen_write_collect_add", s->cx, s->cy);
    ci->wrapped = 1;
    screen_write_linefeed(ctx, 1, 8);
    screen_write_place_cursor(ctx, 0, -1);
  }

  if (ci->used == 0)
    memcpy(&ci->gc, gc, sizeof ci->gc);
  struct screen_write_cline *cl = screen_write_line(s, s->cy);
  if (cl->data == nullptr)
    cl->data = static_cast<char *>(xmalloc(sx));
  cl->data[s->cx + ci->used++] = (char)gc->data.data[0];
}

// A run of printable ASCII stored line by line at the cursor, wrapping as it goes, in a rendition
// whose character is one byte wide, as adding its characters one at a time stores them where
// nothing is queued for drawing. Most runs fit in what is left of the line.
static void screen_write_store_ascii(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                                     const char *text, size_t len) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);
  if (s->cx < sx && len <= sx - s->cx && log_get_level() == 0) {
    screen_write_store_run(ctx, gc, text, (unsigned int)len);
    return;
  }
  while (len > 0) {
    if (s->cx > sx - 1) {
      log_debug("%s: wrapped at %u,%u", "screen_write_collect_add", s->cx, s->cy);
      screen_write_linefeed(ctx, 1, 8);
      screen_write_place_cursor(ctx, 0, -1);
    }
    size_t room = sx - s->cx;
    unsigned int n = (unsigned int)(len < room ? len : room);
    if (log_get_level() != 0)
      log_debug("%s: %u %.*s (at %u,%u)", "screen_write_collect_end", n, (int)n, text, s->cx,
                s->cy);
    screen_write_store_run(ctx, gc, text, n);
    text += n;
    len -= n;
  }
}

static void screen_write_collect_add_ascii_queued(struct screen_write_ctx *ctx,
                                                  const struct grid_cell *gc, const char *text,
                                                  size_t len);

// A run of printable ASCII in one rendition: the same as adding its characters one at a time,
// but each line's share is copied into the collect list at once.
//
// Unseen, and outside a synchronized update, nothing is queued for drawing: with nothing
// collected before it, each line's share is stored where it lies instead of being copied into
// the line's text and stored from there when the next sequence ends the run. A run stored in
// two parts leaves the cells as one does. That case is told here before anything else is done,
// so that it costs no more than the checks and the call that stores the run.
void screen_write_collect_add_ascii(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                                    const char *text, size_t len) {
  struct screen *s = ctx->s;
  bool collect = !(gc->flags & GRID_FLAG_TAB) && !(gc->attr & GRID_ATTR_CHARSET) &&
                 (s->mode & MODE_WRAP) && !(s->mode & MODE_INSERT) && s->sel == nullptr;
  if (collect && (ctx->flags & SCREEN_WRITE_UNSEEN) && !(s->mode & MODE_SYNC) &&
      ctx->item->used == 0 && gc->data.size == 1 && gc->data.width == 1) {
    screen_write_store_ascii(ctx, gc, text, len);
    return;
  }
  screen_write_collect_add_ascii_queued(ctx, gc, text, len);
}

// The rest of screen_write_collect_add_ascii, apart so that its frame is not made for the case
// told there.
[[gnu::noinline]] static void screen_write_collect_add_ascii_queued(struct screen_write_ctx *ctx,
                                                  const struct grid_cell *gc, const char *text,
                                                  size_t len) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);

  bool collect = !(gc->flags & GRID_FLAG_TAB) && !(gc->attr & GRID_ATTR_CHARSET) &&
                 (s->mode & MODE_WRAP) && !(s->mode & MODE_INSERT) && s->sel == nullptr;
  if (!collect) {
    struct grid_cell one;
    memcpy(&one, gc, sizeof one);
    for (size_t i = 0; i < len; i++) {
      utf8_set(&one.data, (unsigned char)text[i]);
      screen_write_collect_add(ctx, &one);
    }
    return;
  }

  // A rendition holding another character than one of a single byte (the last one written
  // before the run) is stored with the run's first character instead.
  if ((ctx->flags & SCREEN_WRITE_UNSEEN) && !(s->mode & MODE_SYNC) && ctx->item->used == 0) {
    struct grid_cell one;
    memcpy(&one, gc, sizeof one);
    utf8_set(&one.data, (unsigned char)text[0]);
    screen_write_store_ascii(ctx, &one, text, len);
    return;
  }

  while (len > 0) {
    if (s->cx > sx - 1 || ctx->item->used > sx - 1 - s->cx)
      screen_write_collect_end(ctx);
    struct screen_write_citem *ci = ctx->item;

    if (s->cx > sx - 1) {
      log_debug("%s: wrapped at %u,%u", "screen_write_collect_add", s->cx, s->cy);
      ci->wrapped = 1;
      screen_write_linefeed(ctx, 1, 8);
      screen_write_place_cursor(ctx, 0, -1);
    }

    if (ci->used == 0) {
      memcpy(&ci->gc, gc, sizeof ci->gc);
      utf8_set(&ci->gc.data, (unsigned char)text[0]);
    }
    struct screen_write_cline *cl = screen_write_line(s, s->cy);
    if (cl->data == nullptr)
      cl->data = static_cast<char *>(xmalloc(sx));
    size_t room = sx - s->cx - ci->used;
    size_t n = len < room ? len : room;
    memcpy(cl->data + s->cx + ci->used, text, n);
    ci->used += (unsigned int)n;
    text += n;
    len -= n;
  }
}

// Moves the queues of the scroll region up a row and queues the clear of its new bottom row.
static __attribute__((noinline)) void screen_write_collect_scroll_queues(
    struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  // The top row's queue goes and its emptied slot, with its text buffer, becomes the bottom row.
  screen_write_discard_line(screen_write_line(s, s->rupper));
  if (s->rupper == 0 && s->rlower == screen_size_y(s) - 1) {
    if (++s->write_rows == screen_write_ring(s) + screen_size_y(s))
      s->write_rows = screen_write_ring(s);
  } else {
    char *saved = screen_write_line(s, s->rupper)->data;
    for (unsigned int y = s->rupper; y < s->rlower; y++) {
      struct screen_write_cline *to = screen_write_line(s, y);
      struct screen_write_cline *cl = screen_write_line(s, y + 1);
      TAILQ_CONCAT(&to->items, &cl->items, entry);
      to->data = cl->data;
      to->redraw = cl->redraw;
    }
    screen_write_line(s, s->rlower)->data = saved;
    screen_write_line(s, s->rlower)->redraw = false;
  }

  struct screen_write_citem *ci = screen_write_get_citem();
  ci->x = 0;
  ci->used = screen_size_x(s);
  ci->type = CLEAR_CLEAR;
  ci->bg = bg;
  TAILQ_INSERT_TAIL(&screen_write_line(s, s->rlower)->items, ci, entry);
  ctx->flags &= ~SCREEN_WRITE_NOTHING_QUEUED;
}

void screen_write_collect_scroll(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  if (log_get_level() != 0)
    log_debug("%s: at %u,%u (region %u-%u)", "screen_write_collect_scroll", s->cx, s->cy,
              s->rupper, s->rlower);
  // With nothing queued on any line there is nothing to move, and the clear a scroll queues serves
  // drawing only, which nothing will do before the queue is thrown away: a flood in a detached
  // pane scrolls without touching the lists.
  if ((ctx->flags & (SCREEN_WRITE_UNSEEN | SCREEN_WRITE_NOTHING_QUEUED)) ==
          (SCREEN_WRITE_UNSEEN | SCREEN_WRITE_NOTHING_QUEUED) &&
      !(s->mode & MODE_SYNC))
    return;
  screen_write_collect_scroll_queues(ctx, bg);
}

void screen_write_collect_flush(struct screen_write_ctx *ctx, int scroll_only, const char *from) {
  struct screen *s = ctx->s;
  struct window_pane *wp = ctx->wp;
  struct tty_ctx ttyctx;

  if (wp != nullptr && (wp->flags & PANE_REDRAW)) {
    screen_write_discard_all(ctx);
    return;
  }
  // Nothing can be drawn and no synchronized update keeps note of what was not: what was collected
  // for drawing only goes.
  if ((ctx->flags & SCREEN_WRITE_UNSEEN) && !(s->mode & MODE_SYNC)) {
    if (scroll_only)
      ctx->scrolled = 0;
    else
      screen_write_discard_all(ctx);
    ctx->bg = 8;
    return;
  }
  if (s->mode & MODE_SYNC) {
    if (ctx->scrolled != 0)
      screen_write_should_draw(ctx, s->rupper, s->rlower - s->rupper + 1);
    for (unsigned int y = 0; y < screen_size_y(s); y++) {
      struct screen_write_cline *cl = screen_write_line(s, y);
      if (!TAILQ_EMPTY(&cl->items) || cl->redraw)
        screen_write_should_draw(ctx, y, 1);
    }
    screen_write_discard_all(ctx);
    return;
  }

  if (ctx->scrolled != 0) {
    log_debug("%s: scrolled %u (region %u-%u)", "screen_write_collect_flush_scrolled",
              ctx->scrolled, s->rupper, s->rlower);
    if (ctx->scrolled > s->rlower - s->rupper + 1)
      ctx->scrolled = s->rlower - s->rupper + 1;

    screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
    if (wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
      for (unsigned int y = 0; y < screen_size_y(s); y++)
        screen_write_redraw_line(ctx, &ttyctx, y);
      screen_write_discard_all(ctx);
      return;
    }
    ttyctx.num = ctx->scrolled;
    ttyctx.bg = ctx->bg;
    if (wp != nullptr && wp->window != nullptr && wp->yoff >= 0 &&
        (unsigned int)wp->yoff + ttyctx.orlower + 1 > wp->window->sy) {
      unsigned int below = (unsigned int)wp->yoff + ttyctx.orlower + 1 - wp->window->sy;
      ttyctx.orlower = below > ttyctx.orlower ? 0 : ttyctx.orlower - below;
    }
    tty_write(tty_cmd_scrollup, &ttyctx);
    ctx->scrolled = 0;
  }
  ctx->bg = 8;
  if (scroll_only)
    return;

  unsigned int cx = s->cx, cy = s->cy, items = 0;
  unsigned int wsy = screen_size_y(s);
  if (wp != nullptr && wp->window != nullptr)
    wsy = wp->window->sy;
  for (unsigned int y = 0; y < screen_size_y(s); y++) {
    long long row = (wp != nullptr ? wp->yoff : 0) + (long long)y;
    struct screen_write_cline *cl = screen_write_line(s, y);
    if (cl->redraw) {
      cl->redraw = false;
      if (row >= 0 && row < (long long)wsy) {
        screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
        screen_write_redraw_line(ctx, &ttyctx, y);
        items++;
      }
      continue;
    }
    if (row < 0 || row >= (long long)wsy)
      continue;
    unsigned int last = 0;
    bool first = true;
    struct screen_write_citem *ci;
    while ((ci = TAILQ_FIRST(&cl->items)) != nullptr) {
      if (log_get_level() != 0)
        log_debug("collect list: x=%u (last %u), y=%u, used=%u", ci->x, last, y, ci->used);
      if (!first && ci->x <= last)
        fatalx("collect list bad order: %u <= %u", ci->x, last);
      first = false;
      last = ci->x;

      unsigned int x = ci->x, used = ci->used;
      if (x < screen_size_x(s)) {
        if (x + used > screen_size_x(s))
          used = screen_size_x(s) - x;
        screen_write_place_cursor(ctx, (int)x, (int)y);
        if (ci->type == CLEAR_CLEAR) {
          screen_write_init_tty_ctx(ctx, &ttyctx, 1, 0);
          ttyctx.bg = ci->bg;
          ttyctx.num = used;
          tty_write(tty_cmd_clearcharacter, &ttyctx);
        } else {
          screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
          ttyctx.cell = &ci->gc;
          if (ci->wrapped)
            ttyctx.flags |= TTY_CTX_WRAPPED;
          ttyctx.ptr = cl->data + x;
          ttyctx.num = used;
          tty_write(tty_cmd_cells, &ttyctx);
        }
        items++;
      }
      TAILQ_REMOVE(&cl->items, ci, entry);
      screen_write_free_citem(ci);
    }
  }
  s->cx = cx;
  s->cy = cy;
  if (log_get_level() != 0)
    log_debug("%s: flushed %u items (%s)", "screen_write_collect_flush", items, from);
}

// ---- Cells ---------------------------------------------------------------------------------

// Blanks what remains of wide characters under a new cell of width w at the cursor.
static int screen_write_overwrite(struct screen_write_ctx *ctx, struct grid_cell *gc,
                                  unsigned int width) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  struct grid_cell tmp_gc;
  int done = 0;

  if (gc->flags & GRID_FLAG_PADDING) {
    unsigned int xx = s->cx + 1;
    while (--xx > 0) {
      grid_view_get_cell(gd, xx, s->cy, &tmp_gc);
      if (!(tmp_gc.flags & GRID_FLAG_PADDING))
        break;
      log_debug("%s: padding at %u,%u", "screen_write_overwrite", xx, s->cy);
      screen_write_blank(s, xx, s->cy);
    }
    log_debug("%s: character at %u,%u", "screen_write_overwrite", xx, s->cy);
    screen_write_blank(s, xx, s->cy);
    done = 1;
  }

  if (width != 1 || gc->data.width != 1 || (gc->flags & GRID_FLAG_PADDING)) {
    unsigned int xx = s->cx + width - 1;
    while (++xx < screen_size_x(s)) {
      grid_view_get_cell(gd, xx, s->cy, &tmp_gc);
      if (!(tmp_gc.flags & GRID_FLAG_PADDING))
        break;
      log_debug("%s: overwrite at %u,%u", "screen_write_overwrite", xx, s->cy);
      screen_write_blank(s, xx, s->cy);
      done = 1;
    }
  }
  return done;
}

// Joins a character to the cell before the cursor; returns 0 when it must get its own cell
// instead (a character that is dropped counts as handled).
static int screen_write_combine(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                                int zero_width, int force_wide) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  const struct utf8_data *ud = &gc->data;
  unsigned int cx = s->cx, cy = s->cy, n = 1;
  struct grid_cell last;
  struct tty_ctx ttyctx;

  if (log_get_level() != 0)
    log_debug("%s: character %.*s at %u,%u (width %u)", "screen_write_combine", (int)ud->size,
              ud->data, cx, cy, ud->width);

  grid_view_get_cell(gd, cx - 1, cy, &last);
  if ((last.flags & GRID_FLAG_PADDING) && cx >= 2) {
    grid_view_get_cell(gd, cx - 2, cy, &last);
    n = 2;
  }
  if (last.data.width != n || (last.flags & GRID_FLAG_PADDING))
    return zero_width;

  if (!zero_width) {
    switch (hanguljamo_check_state(&last.data, ud)) {
    case HANGULJAMO_STATE_INVALID:
      return 1;
    case HANGULJAMO_STATE_INITIAL:
      return 0;
    case HANGULJAMO_STATE_COMBINE:
      break;
    case HANGULJAMO_STATE_NOT_JAMO:
      if (utf8_should_combine(&last.data, ud) || utf8_should_combine(ud, &last.data))
        force_wide = 1;
      else if (!utf8_has_zwj(&last.data))
        return 0;
      break;
    }
  }

  if ((unsigned int)last.data.size + ud->size > UTF8_SIZE)
    return zero_width;

  // Unseen, the cell is only stored; what was collected before it goes at the next flush.
  bool draw = !(ctx->flags & SCREEN_WRITE_UNSEEN) || (s->mode & MODE_SYNC);
  if (draw)
    screen_write_collect_flush(ctx, 0, "screen_write_combine");
  if (log_get_level() != 0)
    log_debug("%s: %.*s -> %.*s at %u,%u (offset %u, width %u)", "screen_write_combine",
              (int)ud->size, ud->data, (int)last.data.size, last.data.data, cx - n, cy, n,
              last.data.width);
  memcpy(last.data.data + last.data.size, ud->data, ud->size);
  last.data.size += ud->size;
  last.data.have = last.data.size;

  // A cell widened at the pending-wrap column would need a column past the line's end: it keeps
  // its width there.
  bool became_wide = force_wide && last.data.width == 1 && cx < screen_size_x(s);
  if (became_wide) {
    // The widened cell takes the column of whatever follows it: a wide character there goes
    // whole, not only its left half.
    screen_write_split_wide(s, cx + 1, cy);
    last.data.width = 2;
    grid_view_set_cell(gd, cx - 1, cy, &last);
    grid_view_set_padding(gd, cx, cy, (unsigned int)last.bg);
  } else {
    grid_view_set_cell(gd, cx - n, cy, &last);
  }

  screen_write_place_cursor(ctx, (int)(cx - n), -1);
  if (draw) {
    screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
    ttyctx.cell = &last;
    if (became_wide)
      ttyctx.flags |= TTY_CTX_COMBINED_WIDE;
    if (screen_write_should_draw(ctx, cy, 1))
      tty_write(tty_cmd_cell, &ttyctx);
  }
  screen_write_place_cursor(ctx, (int)(became_wide ? cx + 1 : cx), -1);
  return 1;
}

// Whether a variation selector widens the cell it joins, asked for by every run of text that
// holds one.
static bool screen_write_selector_always_wide(void) {
  static struct options_number_cache cache;
  return global_options == nullptr ||
         options_get_number_cached(&cache, global_options, "variation-selector-always-wide") != 0;
}

void screen_write_cell(struct screen_write_ctx *ctx, const struct grid_cell *gc) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  const struct utf8_data *ud = &gc->data;
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s), width = ud->width;
  struct tty_ctx ttyctx;
  struct grid_cell now_gc, tmp_gc;

  if (gc->flags & GRID_FLAG_PADDING)
    return;
  if (utf8_is_hangul_filler(ud))
    return;

  int zero_width = 0, force_wide = 0;
  if (utf8_is_zwj(ud)) {
    zero_width = 1;
  } else if (utf8_is_vs(ud)) {
    zero_width = 1;
    force_wide = screen_write_selector_always_wide();
  } else if (width == 0) {
    zero_width = 1;
  }

  if (ud->size >= 2 && s->cx != 0) {
    if (screen_write_combine(ctx, gc, zero_width, force_wide))
      return;
  } else if (zero_width) {
    return;
  }

  screen_write_collect_flush(ctx, 1, "screen_write_cell");

  if (width > sx)
    return;
  if (!(s->mode & MODE_WRAP) && width > 1 && s->cx != sx && s->cx > sx - width)
    return;

  if ((s->mode & MODE_WRAP) && s->cx > sx - width) {
    log_debug("%s: wrapped at %u,%u", "screen_write_cell", s->cx, s->cy);
    screen_write_linefeed(ctx, 1, 8);
    screen_write_place_cursor(ctx, 0, -1);
    screen_write_collect_flush(ctx, 0, "screen_write_cell");
  }

  if (s->cx > sx - width || s->cy > sy - 1)
    return;

  // Inserting happens on the line the character lands on: at the end of a line, the line it
  // wraps to, and a wide character the old line ends with stays whole.
  int insert = 0;
  if (s->mode & MODE_INSERT) {
    screen_write_split_wide(s, s->cx, s->cy);
    screen_write_split_wide(s, sx - width, s->cy);
    grid_view_insert_cells(gd, s->cx, s->cy, width, 8);
    insert = 1;
  }

  bool draw = !(ctx->flags & SCREEN_WRITE_UNSEEN);
  if (draw)
    screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);

  int overwrote = 0, skip = 1;
  struct grid_line *gl = grid_get_line(gd, gd->hsize + s->cy);
  if (gl->flags & GRID_LINE_EXTENDED) {
    grid_view_get_cell(gd, s->cx, s->cy, &now_gc);
    if (screen_write_overwrite(ctx, &now_gc, width))
      overwrote = 1;
  }
  if (overwrote || insert || width != 1)
    skip = 0;

  for (unsigned int xx = s->cx + 1; xx < s->cx + width; xx++) {
    log_debug("%s: new padding at %u,%u", "screen_write_cell", xx, s->cy);
    grid_view_set_padding(gd, xx, s->cy, (unsigned int)gc->bg);
    skip = 0;
  }

  // An unchanged cell is neither stored again nor drawn; the packed cell is compared directly.
  if (skip) {
    if (s->cx >= gl->cellused) {
      skip = grid_cells_equal(gc, &grid_default_cell);
    } else {
      struct grid_cell_entry byte_entry;
      const struct grid_cell_entry *gce = &byte_entry;
      if (grid_line_is_ascii(gl))
        byte_entry = grid_ascii_entry(gl, s->cx);
      else
        gce = &gl->celldata[s->cx];
      unsigned char flags = gc->flags;
      if (gc->fg & COLOUR_FLAG_256)
        flags |= GRID_FLAG_FG256;
      if (gc->bg & COLOUR_FLAG_256)
        flags |= GRID_FLAG_BG256;
      skip = !(gce->flags & GRID_FLAG_EXTENDED) && gce->flags == flags &&
             gce->data.attr == gc->attr && gce->data.fg == (gc->fg & 0xff) &&
             gce->data.bg == (gc->bg & 0xff) && gc->attr <= 0xff && gc->us == 8 &&
             gc->link == 0 && !(gc->fg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)) &&
             !(gc->bg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)) && ud->size == 1 &&
             ud->width == 1 && gce->data.data == ud->data[0];
    }
  }

  int selected = screen_check_selection(s, s->cx, s->cy);
  if (selected && !(gc->flags & GRID_FLAG_SELECTED)) {
    memcpy(&tmp_gc, gc, sizeof tmp_gc);
    tmp_gc.flags |= GRID_FLAG_SELECTED;
    grid_view_set_cell(gd, s->cx, s->cy, &tmp_gc);
  } else if (!selected && (gc->flags & GRID_FLAG_SELECTED)) {
    memcpy(&tmp_gc, gc, sizeof tmp_gc);
    tmp_gc.flags &= ~GRID_FLAG_SELECTED;
    grid_view_set_cell(gd, s->cx, s->cy, &tmp_gc);
  } else if (!skip) {
    grid_view_set_cell(gd, s->cx, s->cy, gc);
  }
  if (selected)
    skip = 0;

  unsigned int cx = s->cx, cy = s->cy;
  unsigned int not_wrap = (s->mode & MODE_WRAP) ? 0 : 1;
  if (s->cx + width <= sx - not_wrap)
    screen_write_place_cursor(ctx, (int)(s->cx + width), -1);
  else
    screen_write_place_cursor(ctx, (int)(sx - not_wrap), -1);

  if (insert) {
    screen_write_collect_flush(ctx, 0, "screen_write_cell");
    ttyctx.num = width;
    if (screen_write_should_draw(ctx, cy, 1) && draw)
      tty_write(tty_cmd_insertcharacter, &ttyctx);
  }

  if (skip)
    return;
  if (ctx->wp != nullptr && overwrote)
    screen_write_discard_line(screen_write_line(s, cy));
  else
    screen_write_collect_cut(ctx, cx, width);
  if (!draw || !screen_write_should_draw(ctx, cy, 1))
    return;
  if (ctx->wp != nullptr && overwrote) {
    screen_write_redraw_line(ctx, &ttyctx, cy);
    return;
  }
  if (selected) {
    screen_select_cell(s, &tmp_gc, gc);
    ttyctx.cell = &tmp_gc;
  } else {
    ttyctx.cell = gc;
  }
  screen_write_flush_left_of(ctx, gc, cx, cy);
  tty_write(tty_cmd_cell, &ttyctx);
}

// Before a character is stored, scrolling queued for drawing is flushed. Unseen with nothing
// queued, that flush only forgets the scrolling: done here, as it is asked for every character.
static void screen_write_flush_before_cell(struct screen_write_ctx *ctx, bool draw) {
  if (!draw && (ctx->flags & SCREEN_WRITE_NOTHING_QUEUED)) {
    ctx->scrolled = 0;
    ctx->bg = 8;
  } else {
    screen_write_collect_flush(ctx, 1, "screen_write_cell");
  }
}

// The packed form (grid_pack_char) of characters of four bytes, by their bytes, without the
// width: a character's place in the table of long characters never changes once it has one, and
// text repeats a few such characters (emoji), which are then packed without the table's lookup.
// One for the process, as writing is done on one thread.
struct screen_write_packed_char {
  uint32_t word;  // 0 for none: a character of four bytes starts with F0 to F4
  utf8_char uc;
};
static struct screen_write_packed_char screen_write_packed_chars[256];

static inline utf8_char screen_write_pack_four(const unsigned char *data, unsigned int width) {
  constexpr utf8_char width_bits = (utf8_char)7 << 29;
  uint32_t word;
  memcpy(&word, data, sizeof word);
  struct screen_write_packed_char *slot = &screen_write_packed_chars[(word * 0x9e3779b1u) >> 24];
  if (slot->word == word)
    return slot->uc | (utf8_char)(width + 1) << 29;
  struct utf8_data ud;
  memset(&ud, 0, sizeof ud);
  memcpy(ud.data, data, 4);
  ud.size = ud.have = 4;
  ud.width = (unsigned char)width;
  utf8_char uc;
  // A full table gives the replacement, which is not kept: the character is looked up again.
  if (utf8_from_data(&ud, &uc) == UTF8_RESULT_DONE) {
    slot->word = word;
    slot->uc = uc & ~width_bits;
  }
  return uc;
}

// What screen_write_chars knows between one character and the next: the rendition, the cell
// before the cursor as it will be stored, what is still to draw, to cut from the queue and to
// store. Its parts are inline so that the writer's loop is compiled as one function.
namespace {
struct screen_write_chars_state {
  struct screen_write_ctx *ctx;
  struct screen *s;
  struct grid *gd;
  unsigned int sx;
  // The paths taken here (see screen_write_chars); by_line: the lines changed are redrawn whole;
  // draw: each cell is drawn as it is stored; gather: the cells are stored in runs.
  bool fast, by_line, draw, gather;
  int vs_wide = -1;
  // plain is the rendition with no character, never changed below: cells are made from it
  // rather than copied from one, whose bytes were only just written.
  struct grid_cell plain, one, prev;
  // prev is the cell before the cursor as a read gives it, prev_n columns back; prev_joinable is
  // whether a character may join it at all.
  bool have_prev = false, prev_joinable = false;
  unsigned int prev_n = 1;
  // pending: prev is stored but not yet drawn, with pending_ctx made when it was stored;
  // pending_widened: a selector made it wide since, which the client's terminal may not agree
  // with, so the client forgets where its cursor is around it as screen_write_combine does.
  struct tty_ctx pending_ctx;
  bool pending = false, pending_widened = false;
  // Cells drawn here differ in their context only by their place: once the writer's first
  // context has started the update, one is made and copied for each cell. A writer with its own
  // callback makes each as usual.
  struct tty_ctx cell_ctx;
  bool have_cell_ctx = false;
  // Characters stored side by side on one line cut what is queued under them once, for all of
  // them, before anything else reads or changes the queue: a cut per character would split the
  // clear a scroll queued for the line at every one.
  unsigned int cut_x = 0, cut_y = 0, cut_n = 0;
  // The cell before the cursor goes into the grid once nothing more joins it: a character and the
  // marks, modifiers and ZWJ parts that follow it are stored once, whole, instead of once for each
  // part, and no part but the last takes a place in the table of long characters. Nothing reads
  // that cell of the grid in between: every path but a join stores it first, and a selector that
  // widens it stores it before anything queued is drawn.
  bool unstored = false;
  unsigned int unstored_x = 0, unstored_y = 0;
  // Where nothing is drawn, the characters stored side by side on the cursor's line are gathered
  // and stored together (grid_set_chars) before anything else reads or changes the grid, instead
  // of each through grid_set_cell and grid_set_padding: a line of mixed text is one store. While
  // anything is gathered it ends at the cursor, and prev is its last character; prev_in_run says
  // that character's packed form is still to be made, as prev may be joined yet. The cells past
  // the cursor are as they were before the run: where the line had no wide characters, the run
  // did not put any there.
  struct grid_char run[256];
  size_t run_n = 0;
  unsigned int run_x = 0, run_y = 0;
  bool prev_in_run = false;
  // Whether the cell before the cursor is one a plain character never joins (screen_write_char):
  // one that starts with a plain or ASCII character (starts_plain) and does not end with a ZWJ.
  // Known only from what was written here, so false until something is.
  bool plain_before = false, starts_plain = false;

  // How a character other than plain text or ASCII is written: in a cell of its own, joined to
  // the cell before it, dropped, or by screen_write_cell.
  enum how { OWN, JOIN, DROP, GENERAL };

  inline void start(struct screen_write_ctx *, const struct grid_cell *, size_t);
  inline void make_pending(unsigned int x, unsigned int y);
  inline void apply_cut();
  inline void draw_pending();
  inline void mark_line(unsigned int y);
  inline void before_cell();
  inline void finish_prev_in_run();
  inline void store_run();
  inline void wrap_line();
  inline struct grid_char *run_slot(unsigned int x);
  inline void store_prev();
  inline void append_to_prev(const struct screen_write_char *c);
  inline void leave_prev_unstored(unsigned int x, unsigned int y);
  inline void make_one(const struct screen_write_char *ch);
  inline void read_prev();
  inline size_t plain_stretch(const struct screen_write_char *chars, size_t n, size_t i);
  inline void ascii_stretch(const struct screen_write_char *chars, size_t i);
  inline bool join_mark(const struct screen_write_char *ch, uint32_t bytes);
  inline how choose(const struct screen_write_char *ch, uint32_t bytes, bool *force_wide);
  inline void join(const struct screen_write_char *ch, uint32_t bytes, bool force_wide);
  inline void general(const struct screen_write_char *ch);
  inline void own(const struct screen_write_char *ch);
};

// A cell joined here is stored again in full, which needs room in the table of long characters
// for each: a full table stores something else, which only a read gives back. Shown to a client,
// a cell is drawn once nothing more joins it: the marks, selectors and rest of a ZWJ sequence
// that follow a character change only the grid, and the cell goes out once, whole.
//
// While the pane floods, what is drawn is the lines the characters land on, whole, at the next
// flush (SCREEN_WRITE_FLOOD): the characters are stored as where nothing is drawn, nothing is
// flushed for them, and each line they change is marked to be redrawn.
inline void screen_write_chars_state::start(
    struct screen_write_ctx *wctx, const struct grid_cell *gc, size_t n) {
  ctx = wctx;
  s = ctx->s;
  gd = s->grid;
  sx = screen_size_x(s);
  fast = (s->mode & MODE_WRAP) && !(s->mode & (MODE_INSERT | MODE_SYNC)) && s->sel == nullptr &&
         !(gc->flags & (GRID_FLAG_PADDING | GRID_FLAG_SELECTED | GRID_FLAG_TAB)) &&
         utf8_table_has_room(n);
  by_line = fast && (ctx->flags & (SCREEN_WRITE_UNSEEN | SCREEN_WRITE_FLOOD)) == SCREEN_WRITE_FLOOD;
  draw = !(ctx->flags & SCREEN_WRITE_UNSEEN) && !by_line;
  gather = fast && !draw;
  memcpy(&plain, gc, sizeof plain);
  plain.flags &= ~GRID_FLAG_CLEARED;
  memset(&plain.data, 0, sizeof plain.data);
  memcpy(&one, &plain, sizeof one);
}

inline void screen_write_chars_state::make_pending(unsigned int x,
                                                                          unsigned int y) {
  if (have_cell_ctx) {
    memcpy(&pending_ctx, &cell_ctx, sizeof pending_ctx);
  } else {
    bool started = (ctx->flags & SCREEN_WRITE_SYNC) != 0;
    screen_write_init_tty_ctx(ctx, &pending_ctx, 0, 0);
    if (started && ctx->init_ctx_cb == nullptr) {
      memcpy(&cell_ctx, &pending_ctx, sizeof cell_ctx);
      have_cell_ctx = true;
    }
  }
  pending_ctx.ocx = x;
  pending_ctx.ocy = y;
  pending = true;
  pending_widened = false;
}

inline void screen_write_chars_state::apply_cut() {
  if (cut_n == 0)
    return;
  unsigned int cx = s->cx, cy = s->cy;
  s->cx = cut_x;
  s->cy = cut_y;
  screen_write_collect_cut(ctx, cut_x, cut_n);
  s->cx = cx;
  s->cy = cy;
  cut_n = 0;
}

inline void screen_write_chars_state::draw_pending() {
  if (!pending)
    return;
  pending = false;
  if (!screen_write_should_draw(ctx, pending_ctx.ocy, 1))
    return;
  pending_ctx.cell = &prev;
  if (pending_widened)
    pending_ctx.flags |= TTY_CTX_COMBINED_WIDE;
  // Left of the cell, the cut not yet made has taken away all that is queued when the two were
  // stored side by side; anywhere else the cut changes nothing queued there, unless the queue is
  // to be drawn, which it must not be with the cut still to make.
  unsigned int x = pending_ctx.ocx, y = pending_ctx.ocy;
  if (!(cut_n != 0 && y == cut_y && x > cut_x && x - 1 < cut_x + cut_n)) {
    if (cut_n != 0 && x != 0 && prev.data.size >= 2 && screen_write_queued_at(ctx, x - 1, y))
      apply_cut();
    screen_write_flush_left_of(ctx, &prev, x, y);
  }
  tty_write(tty_cmd_cell, &pending_ctx);
}

inline void screen_write_chars_state::mark_line(unsigned int y) {
  if (!by_line)
    return;
  struct screen_write_cline *cl = screen_write_line(s, y);
  if (!cl->redraw) {
    screen_write_discard_line(cl);
    cl->redraw = true;
    ctx->flags &= ~SCREEN_WRITE_NOTHING_QUEUED;
  }
}

// Scrolling queued stays queued for lines drawn whole: it goes out before them at the flush.
inline void screen_write_chars_state::before_cell() {
  if (!by_line)
    screen_write_flush_before_cell(ctx, draw);
}

inline void screen_write_chars_state::finish_prev_in_run() {
  if (!prev_in_run)
    return;
  prev_in_run = unstored = false;
  run[run_n - 1].uc = grid_pack_char(&prev.data);
  run[run_n - 1].width = prev.data.width;
}

inline void screen_write_chars_state::store_run() {
  if (run_n == 0)
    return;
  finish_prev_in_run();
  mark_line(run_y);
  grid_view_set_chars(gd, run_x, run_y, &plain, run, run_n);
  run_n = 0;
}

// The cursor past the line's end goes to the start of the next, the run so far stored first;
// drawn character by character, what is queued goes out before the new line's cells.
inline void screen_write_chars_state::wrap_line() {
  store_run();
  screen_write_linefeed(ctx, 1, 8);
  screen_write_place_cursor(ctx, 0, -1);
  if (!by_line)
    screen_write_collect_flush(ctx, 0, "screen_write_cell");
}

// Room for one more character in the run, at column x of the cursor's line.
inline struct grid_char *screen_write_chars_state::run_slot(unsigned int x) {
  if (run_n == sizeof run / sizeof run[0]) {
    store_run();
    run_n = 0;  // as it is: said again for the compiler, which cannot see it
  }
  if (run_n == 0) {
    run_x = x;
    run_y = s->cy;
  }
  return &run[run_n++];
}

inline void screen_write_chars_state::store_prev() {
  if (!unstored)
    return;
  if (prev_in_run) {
    finish_prev_in_run();
    return;
  }
  unstored = false;
  mark_line(unstored_y);
  grid_view_set_cell(gd, unstored_x, unstored_y, &prev);
}

// A character joins the cell before the cursor: its bytes go on the end of prev, all four where
// they fit, the rest being zero as past the end of prev.
inline void screen_write_chars_state::append_to_prev(
    const struct screen_write_char *c) {
  if (prev.data.size + sizeof c->data <= UTF8_SIZE)
    memcpy(prev.data.data + prev.data.size, c->data, sizeof c->data);
  else
    memcpy(prev.data.data + prev.data.size, c->data, c->size);
  prev.data.size += c->size;
  prev.data.have = prev.data.size;
  prev.flags &= ~GRID_FLAG_CLEARED;
}

// prev, joined at (x, y) and not widened, is stored once nothing more joins it.
inline void screen_write_chars_state::leave_prev_unstored(unsigned int x,
                                                                                 unsigned int y) {
  unstored = true;
  unstored_x = x - prev_n;
  unstored_y = y;
  prev_in_run = run_n != 0;
}

// The character's record, made only for what asks for one: most characters are placed or joined
// from their bytes alone.
inline void screen_write_chars_state::make_one(
    const struct screen_write_char *ch) {
  memset(&one.data, 0, sizeof one.data);
  memcpy(one.data.data, ch->data, sizeof ch->data);
  one.data.size = one.data.have = ch->size;
  one.data.width = ch->width;
}

// The cell before the cursor from the grid, where nothing written here says what it is: the run
// so far is stored first, and a wide character is read from its first column.
inline void screen_write_chars_state::read_prev() {
  store_run();
  grid_view_get_cell(gd, s->cx - 1, s->cy, &prev);
  prev_n = 1;
  if ((prev.flags & GRID_FLAG_PADDING) && s->cx >= 2) {
    grid_view_get_cell(gd, s->cx - 2, s->cy, &prev);
    prev_n = 2;
  }
  prev_joinable = prev.data.width == prev_n && !(prev.flags & GRID_FLAG_PADDING);
  have_prev = true;
}

// Plain characters after a plain or ASCII one, where nothing is drawn: each takes its own cell,
// so they go into the run one after another without being told apart, packed as they go, as many
// as fit on the line. The last is left for whatever may join it, as the way for one character
// leaves every character. What that way does differently (a character wider than the line, a
// line with wide characters past the cursor) is left to it, from the character that needs it on;
// it checks the line at the same points as for each character. Returns the index of the first
// character not written.
inline size_t screen_write_chars_state::plain_stretch(
    const struct screen_write_char *chars, size_t n, size_t i) {
  store_prev();
  before_cell();
  size_t j = i;
  bool stopped = false;
  while (!stopped) {
    unsigned int width = chars[j].width;
    if (width > sx)
      break;
    if (s->cx + width > sx) {
      wrap_line();
    }
    const struct grid_line *gl = grid_get_line(gd, gd->hsize + s->cy);
    if ((gl->flags & GRID_LINE_EXTENDED) && s->cx < gl->cellused)
      break;
    // A full run is stored before the next character goes in; the line, changed by that, is
    // checked again for the character after it.
    size_t run_end = sizeof run / sizeof run[0];
    if (run_n == run_end) {
      store_run();
      run_end = 1;
    }
    unsigned int cx = s->cx;
    if (run_n == 0) {
      run_x = cx;
      run_y = s->cy;
    }
    for (;;) {
      const struct screen_write_char *c = &chars[j];
      struct grid_char *slot = &run[run_n++];
      slot->width = (uint8_t)width;
      slot->grow = (uint16_t)width;
      cx += width;
      if (++j == n || chars[j].plain == 0) {
        stopped = true;
        break;
      }
      if (c->size <= 3)
        slot->uc = utf8_pack_small(c->data, c->size, width);
      else
        slot->uc = screen_write_pack_four(c->data, width);
      width = chars[j].width;
      if (cx + width > sx || run_n == run_end)
        break;
    }
    s->cx = cx;  // at most the width: each character fitted
  }
  if (j != i) {
    const struct screen_write_char *last = &chars[j - 1];
    memcpy(&prev, &plain, sizeof prev);
    memcpy(prev.data.data, last->data, sizeof last->data);
    prev.data.size = prev.data.have = last->size;
    prev.data.width = last->width;
    have_prev = prev_joinable = true;
    prev_n = last->width;
    if (stopped) {
      // Still in the run, its packed form to be made (finish_prev_in_run).
      unstored = prev_in_run = true;
      unstored_x = s->cx - last->width;
      unstored_y = s->cy;
    }
  }
  return j;
}

// Printable ASCII, which joins nothing, where nothing is drawn: its own cells, stored a line's
// share at a time as the writer's queue would have stored them. The parser says how many there
// are (chars[i].ascii), as the number changes from one stretch to the next and a test of each
// character for the end of them as often goes wrong as not.
inline void screen_write_chars_state::ascii_stretch(
    const struct screen_write_char *chars, size_t i) {
  const size_t k = chars[i].ascii;
  store_prev();
  apply_cut();
  bool general_cell = false;
  for (size_t done = 0; done < k;) {
    before_cell();
    if (s->cx > sx - 1) {
      wrap_line();
    }
    struct grid_line *gl = grid_get_line(gd, gd->hsize + s->cy);
    if ((gl->flags & GRID_LINE_EXTENDED) && s->cx < gl->cellused) {
      // Over the used cells of a line with wide characters: the general path.
      store_run();
      utf8_set(&one.data, chars[i + done].data[0]);
      screen_write_cell(ctx, &one);
      general_cell = true;
      done++;
      continue;
    }
    char text[256];
    size_t m = k - done;
    if (m > sx - s->cx)
      m = sx - s->cx;
    if (m > sizeof text)
      m = sizeof text;
    if (gather) {
      // Stored as grid_set_cells would store them, the line grown once for all of them (and
      // again, which changes nothing, where a full run is stored on the way).
      const unsigned int end = s->cx + (unsigned int)m;
      for (unsigned int x = s->cx; x < end; x++) {
        struct grid_char *c = run_slot(x);
        c->uc = utf8_build_one(chars[i + done + (x - s->cx)].data[0]);
        c->width = 1;
        c->grow = x == s->cx || run_n == 1 ? (uint16_t)(end - x) : 0;
      }
    } else {
      for (size_t j = 0; j < m; j++)
        text[j] = (char)chars[i + done + j].data[0];
      grid_view_set_cells(gd, s->cx, s->cy, &plain, text, m);
    }
    s->cx += (unsigned int)m;  // at most the width: what place_cursor would keep
    done += m;
  }
  memcpy(&prev, &plain, sizeof prev);
  utf8_set(&prev.data, chars[i + k - 1].data[0]);
  // After the general path the cell before the cursor is read again when needed.
  have_prev = !general_cell;
  prev_joinable = true;
  prev_n = 1;
  plain_before = starts_plain = true;
}

// A mark or a ZWJ joining the cell before it where nothing is drawn, which is what the way for
// one character makes of it (without a selector's widening), taken first: such characters are a
// good part of mixed text. The cell is known to have room for all four bytes. bytes is the
// character's bytes as one word (see screen_write_chars).
inline bool screen_write_chars_state::join_mark(
    const struct screen_write_char *ch, uint32_t bytes) {
  const bool three = ch->size == 3;
  if (!(gather && ch->width == 0 && have_prev && prev_joinable && s->cx != 0 && ch->size >= 2 &&
        !(three && (bytes == 0x8fb8ef || bytes == 0xa485e3)) &&
        prev.data.size + sizeof ch->data <= UTF8_SIZE && !(prev.flags & GRID_FLAG_TAB)))
    return false;
  plain_before = starts_plain && !(three && bytes == 0x8d80e2);
  append_to_prev(ch);
  leave_prev_unstored(s->cx, s->cy);
  return true;
}

// How a character is written, from the cell before the cursor, read first where nothing written
// here says what it is; force_wide is set where the joined cell becomes two columns wide.
inline screen_write_chars_state::how screen_write_chars_state::choose(
    const struct screen_write_char *ch, uint32_t bytes, bool *force_wide) {
  const unsigned int width = ch->width;
  const bool three = ch->size == 3;
  if (!(fast && ch->size >= 2 && width <= 2 && !(three && bytes == 0xa485e3)))
    return GENERAL;
  how result = GENERAL;
  bool zero_width = width == 0 || (three && bytes == 0x8d80e2);
  if (three && bytes == 0x8fb8ef) {
    zero_width = true;
    if (vs_wide == -1)
      vs_wide = screen_write_selector_always_wide();
    *force_wide = vs_wide != 0;
  }
  if (s->cx == 0) {
    result = zero_width ? GENERAL : OWN;
  } else {
    if (!have_prev)
      read_prev();
    if (!prev_joinable) {
      result = zero_width ? DROP : OWN;
    } else if (zero_width) {
      result = JOIN;
    } else {
      // Only three-byte characters led by E1, EA or ED are jamo, and only pairs both led by F0
      // combine: most characters are answered without either call.
      const unsigned int lead = bytes & 0xff;
      bool jamo = three && (lead == 0xe1 || lead == 0xea || lead == 0xed);
      if (jamo)
        make_one(ch);
      switch (jamo ? hanguljamo_check_state(&prev.data, &one.data) : HANGULJAMO_STATE_NOT_JAMO) {
      case HANGULJAMO_STATE_INVALID:
        result = DROP;
        break;
      case HANGULJAMO_STATE_INITIAL:
        result = OWN;
        break;
      case HANGULJAMO_STATE_COMBINE:
        result = JOIN;
        break;
      case HANGULJAMO_STATE_NOT_JAMO: {
        bool pair = false;
        if (utf8_may_pair_bytes(prev.data.data, ch->data)) {
          make_one(ch);
          pair = utf8_should_combine(&prev.data, &one.data) ||
                 utf8_should_combine(&one.data, &prev.data);
        }
        if (pair) {
          *force_wide = true;
          result = JOIN;
        } else {
          result = utf8_has_zwj(&prev.data) ? JOIN : OWN;
        }
        break;
      }
      }
    }
    if (result == JOIN &&
        (prev.data.size + ch->size > UTF8_SIZE || (prev.flags & GRID_FLAG_TAB)))
      result = GENERAL;
  }
  if (result == OWN && (width == 0 || width > sx))
    result = GENERAL;
  return result;
}

// The character joins the cell before the cursor, which a selector or a pair that combines may
// widen into the next column.
inline void screen_write_chars_state::join(
    const struct screen_write_char *ch, uint32_t bytes, bool force_wide) {
  // Whatever joins keeps the cell's first character; only a ZWJ ends it with one.
  plain_before = starts_plain && !(ch->size == 3 && bytes == 0x8d80e2);
  unsigned int cx = s->cx, cy = s->cy;
  bool widen = force_wide && prev.data.width == 1 && cx < sx;
  // Gathered, the cell is the run's last character: it is widened there and stored with its
  // padding in the same store, as a wide character is, unless the column it grows into is half
  // of a wide character to blank first, or its padding would take an extended entry before the
  // character's own.
  const bool widen_in_run = widen && gather && run_n != 0 &&
                            !(plain.bg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)) &&
                            (cx + 1 >= sx || !grid_view_cell_is_padding(gd, cx + 1, cy));
  if (widen && !widen_in_run) {
    store_prev();
    store_run();
  }
  if (draw && !pending) {
    // The cell is drawn already or queued to be: it is taken from the queue and drawn again once
    // nothing more joins it, after any scrolling queued before it.
    screen_write_collect_flush(ctx, 1, "screen_write_chars");
    make_pending(cx - prev_n, cy);
    screen_write_collect_cut(ctx, cx - prev_n, prev_n);
  }
  append_to_prev(ch);
  if (widen_in_run) {
    prev.data.width = 2;
    s->cx = cx + 1;  // at most the width, as cx is short of it
    prev_n = 2;
    unstored = prev_in_run = true;
  } else if (widen) {
    // What is queued goes first, as it would before a cell drawn at once: the column the cell
    // grows into may be queued to change, and the client's terminal must not see the wide cell
    // over what it held before.
    if (draw) {
      screen_write_collect_flush(ctx, 0, "screen_write_chars");
      pending_widened = true;
    }
    mark_line(cy);
    screen_write_split_wide(s, cx + 1, cy);
    prev.data.width = 2;
    grid_view_set_cell(gd, cx - 1, cy, &prev);
    grid_view_set_padding(gd, cx, cy, (unsigned int)prev.bg);
    screen_write_place_cursor(ctx, (int)(cx + 1), -1);
    prev_n = 2;
  } else {
    leave_prev_unstored(cx, cy);
  }
}

// Any other character: screen_write_cell writes it, and the cell before the cursor is read again
// when needed.
inline void screen_write_chars_state::general(
    const struct screen_write_char *ch) {
  store_run();
  apply_cut();
  make_one(ch);
  screen_write_cell(ctx, &one);
  have_prev = false;
  plain_before = starts_plain = false;
}

// The character in a cell of its own at the cursor, which has room for it (wrapped before): left
// for whatever may join it, its cut from the queue joined to the one before where they touch.
inline void screen_write_chars_state::own(
    const struct screen_write_char *ch) {
  const unsigned int width = ch->width;
  unsigned int cx = s->cx, cy = s->cy;
  if (draw)
    make_pending(cx, cy);
  if (gather) {
    // Its packed form is made once nothing more joins it; its padding is stored with it.
    struct grid_char *c = run_slot(cx);
    c->width = (uint8_t)width;
    c->grow = (uint16_t)width;
    prev_in_run = true;
  } else {
    for (unsigned int xx = cx + 1; xx < cx + width; xx++)
      grid_view_set_padding(gd, xx, cy, (unsigned int)one.bg);
  }
  unstored = true;
  unstored_x = cx;
  unstored_y = cy;
  s->cx = cx + width;  // at most the width, as it wrapped above otherwise
  if (gather) {
    // Where nothing is drawn nothing queued is cut (screen_write_collect_cut).
  } else if (cut_n != 0 && cut_y == cy && cut_x + cut_n == cx) {
    cut_n += width;
  } else {
    apply_cut();
    cut_x = cx;
    cut_y = cy;
    cut_n = width;
  }
  memcpy(&prev, &plain, sizeof prev);
  memcpy(prev.data.data, ch->data, sizeof ch->data);
  prev.data.size = prev.data.have = ch->size;
  prev.data.width = ch->width;
  have_prev = prev_joinable = true;
  prev_n = width;
  plain_before = starts_plain = ch->plain != 0;
}
}  // namespace

// Text goes straight into the grid, character after character, along the paths
// screen_write_cell and screen_write_combine take when nothing is selected or inserted and a
// character of one or two columns is written at the end of a line's used cells or joins the cell
// before it. The cell before the cursor is read once and then known from what was written. Any
// other character is handed to screen_write_cell itself.
void screen_write_chars(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                        const struct screen_write_char *chars, size_t n) {
  screen_write_chars_state w;
  w.start(ctx, gc, n);
  struct screen *s = w.s;
  for (size_t i = 0; i < n; i++) {
    const struct screen_write_char *ch = &chars[i];
    if (w.gather && ch->plain != 0 && w.plain_before) {
      i = w.plain_stretch(chars, n, i);
      if (i == n)
        break;
      ch = &chars[i];
    }
    if (w.fast && !w.draw && ch->ascii != 0) {
      w.ascii_stretch(chars, i);
      i += ch->ascii - 1;
      continue;
    }
    // The character's bytes as one word, read from the run rather than from a record, for the
    // checks utf8_is_hangul_filler, utf8_is_zwj and utf8_is_vs make of one.
    uint32_t bytes;
    memcpy(&bytes, ch->data, sizeof bytes);
    bytes = le32toh(bytes);
    if (w.join_mark(ch, bytes))
      continue;

    bool force_wide = false;
    screen_write_chars_state::how how = w.choose(ch, bytes, &force_wide);
    if (how == screen_write_chars_state::DROP) {
      w.plain_before = w.starts_plain = false;
      continue;
    }
    if (how != screen_write_chars_state::JOIN)
      w.store_prev();
    if (!(how == screen_write_chars_state::OWN && w.cut_n != 0 && s->cy == w.cut_y &&
          s->cx == w.cut_x + w.cut_n && s->cx <= w.sx - ch->width))
      w.apply_cut();
    if (how == screen_write_chars_state::JOIN) {
      w.join(ch, bytes, force_wide);
      continue;
    }
    w.draw_pending();
    if (how == screen_write_chars_state::OWN) {
      w.before_cell();
      if (s->cx > w.sx - ch->width) {
        w.wrap_line();
      }
      struct grid_line *gl = grid_get_line(w.gd, w.gd->hsize + s->cy);
      if ((gl->flags & GRID_LINE_EXTENDED) && s->cx < gl->cellused)
        how = screen_write_chars_state::GENERAL;  // what was done above is done again there and
                                                  // changes nothing
    }
    if (how == screen_write_chars_state::GENERAL) {
      w.general(ch);
      continue;
    }
    w.own(ch);
  }
  w.store_prev();
  w.store_run();
  w.apply_cut();
  w.draw_pending();
}

void screen_write_putc(struct screen_write_ctx *ctx, const struct grid_cell *gcp,
                       unsigned char ch) {
  struct grid_cell gc;
  memcpy(&gc, gcp, sizeof gc);
  utf8_set(&gc.data, ch);
  screen_write_cell(ctx, &gc);
}

size_t screen_write_strlen(const char *fmt, ...) {
  va_list ap;
  char *msg;
  va_start(ap, fmt);
  xvasprintf(&msg, fmt, ap);
  va_end(ap);

  struct utf8_data ud;
  size_t size = 0;
  for (const auto *ptr = (const unsigned char *)msg; *ptr != '\0';) {
    if (*ptr > 0x7f && utf8_open(&ud, *ptr) == UTF8_RESULT_MORE) {
      ptr++;
      size_t left = strlen((const char *)ptr);
      if (left < (size_t)ud.size - 1)
        break;
      enum utf8_result more;
      while ((more = utf8_append(&ud, *ptr)) == UTF8_RESULT_MORE)
        ptr++;
      ptr++;
      if (more == UTF8_RESULT_DONE)
        size += ud.width;
    } else {
      if (*ptr == '\t' || (*ptr > 0x1f && *ptr < 0x7f))
        size++;
      ptr++;
    }
  }
  free(msg);
  return size;
}

void screen_write_puts(struct screen_write_ctx *ctx, const struct grid_cell *gcp, const char *fmt,
                       ...) {
  va_list ap;
  va_start(ap, fmt);
  screen_write_vnputs(ctx, -1, gcp, fmt, ap);
  va_end(ap);
}

void screen_write_nputs(struct screen_write_ctx *ctx, ssize_t maxlen, const struct grid_cell *gcp,
                        const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  screen_write_vnputs(ctx, maxlen, gcp, fmt, ap);
  va_end(ap);
}

void screen_write_vnputs(struct screen_write_ctx *ctx, ssize_t maxlen,
                         const struct grid_cell *gcp, const char *fmt, va_list ap) {
  struct grid_cell gc;
  memcpy(&gc, gcp, sizeof gc);
  char *msg;
  xvasprintf(&msg, fmt, ap);

  struct utf8_data *ud = &gc.data;
  size_t size = 0;
  for (const auto *ptr = (const unsigned char *)msg; *ptr != '\0';) {
    if (*ptr > 0x7f && utf8_open(ud, *ptr) == UTF8_RESULT_MORE) {
      ptr++;
      size_t left = strlen((const char *)ptr);
      if (left < (size_t)ud->size - 1)
        break;
      enum utf8_result more;
      while ((more = utf8_append(ud, *ptr)) == UTF8_RESULT_MORE)
        ptr++;
      ptr++;
      if (more != UTF8_RESULT_DONE)
        continue;
      if (maxlen > 0 && size + ud->width > (size_t)maxlen) {
        while (size < (size_t)maxlen) {
          screen_write_putc(ctx, &gc, ' ');
          size++;
        }
        break;
      }
      size += ud->width;
      screen_write_cell(ctx, &gc);
    } else {
      if (maxlen > 0 && size + 1 > (size_t)maxlen)
        break;
      if (*ptr == '\001') {
        gc.attr ^= GRID_ATTR_CHARSET;
      } else if (*ptr == '\n') {
        screen_write_linefeed(ctx, 0, 8);
        screen_write_carriagereturn(ctx);
      } else if (*ptr == '\t' || (*ptr > 0x1f && *ptr < 0x7f)) {
        size++;
        screen_write_putc(ctx, &gc, *ptr);
      }
      ptr++;
    }
  }
  free(msg);
}

int screen_write_text(struct screen_write_ctx *ctx, unsigned int cx, unsigned int width,
                      unsigned int lines, int more, const struct grid_cell *gcp, const char *fmt,
                      ...) {
  struct screen *s = ctx->s;
  struct grid_cell gc;
  memcpy(&gc, gcp, sizeof gc);
  va_list ap;
  char *tmp;
  va_start(ap, fmt);
  xvasprintf(&tmp, fmt, ap);
  va_end(ap);
  struct utf8_data *text = utf8_fromcstr(tmp);
  free(tmp);

  unsigned int left = (cx + width) - s->cx;
  size_t i = 0;
  unsigned int cy = s->cy;
  int result = 0;
  for (;;) {
    // Find the end of what fits on this row.
    size_t at = 0, end = i;
    unsigned int used = 0;
    size_t next = i;
    bool ended_by_text = false;
    while (text[end].size != 0) {
      if (text[end].size == 1 && text[end].data[0] == '\n') {
        next = end + 1;
        break;
      }
      if (used + text[end].width > left) {
        if (text[end].size == 1 &&
            (text[end].data[0] == ' ' || text[end].data[0] == '\n')) {
          next = end + 1;
          break;
        }
        if (at > i) {
          end = at;
          next = at + 1;
        } else {
          next = end;
        }
        break;
      }
      if (text[end].size == 1 && text[end].data[0] == ' ' && end != i)
        at = end;
      used += text[end].width;
      end++;
    }
    if (text[end].size == 0) {
      next = end;
      ended_by_text = true;
    }
    for (size_t j = i; j < end; j++) {
      utf8_copy(&gc.data, &text[j]);
      screen_write_cell(ctx, &gc);
    }
    if (next == i && end == i && !ended_by_text)
      break;  // nothing fits even a whole row: the rest is dropped
    i = next;
    bool all_written = text[i].size == 0;

    if (s->cy == cy + lines - 1 || lines == 1) {
      if (more && s->cx != cx + width && all_written)
        result = 1;
      break;
    }
    if (all_written) {
      result = 1;
      if (!(more && s->cx != cx + width))
        screen_write_cursormove(ctx, (int)cx, (int)s->cy + 1, 0);
      break;
    }
    screen_write_cursormove(ctx, (int)cx, (int)s->cy + 1, 0);
    left = width;
  }
  free(text);
  return result;
}

// ---- Cursor motion -------------------------------------------------------------------------

// The move with its debug message, apart from the move itself: a call on the move's path keeps
// the registers it needs after the call saved and restored on every move, logged or not.
[[gnu::noinline, gnu::cold]] static void screen_write_cursormove_logged(
    struct screen_write_ctx *ctx, int px, int py) {
  struct screen *s = ctx->s;
  log_debug("%s: from %u,%u to %u,%u", "screen_write_cursormove", s->cx, s->cy, px, py);
  screen_write_place_cursor(ctx, px, py);
}

void screen_write_cursormove(struct screen_write_ctx *ctx, int px, int py, int origin) {
  struct screen *s = ctx->s;
  if (origin && py != -1 && (s->mode & MODE_ORIGIN)) {
    if ((unsigned int)py > s->rlower - s->rupper)
      py = (int)s->rlower;
    else
      py += (int)s->rupper;
  }
  if (px != -1 && (unsigned int)px > screen_size_x(s) - 1)
    px = (int)screen_size_x(s) - 1;
  if (py != -1 && (unsigned int)py > screen_size_y(s) - 1)
    py = (int)screen_size_y(s) - 1;
  if (log_get_level() != 0) {
    screen_write_cursormove_logged(ctx, px, py);
    return;
  }
  screen_write_place_cursor(ctx, px, py);
}

void screen_write_cursorup(struct screen_write_ctx *ctx, unsigned int ny) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  if (ny == 0)
    ny = 1;
  if (cy < s->rupper) {
    if (ny > cy)
      ny = cy;
  } else if (ny > cy - s->rupper) {
    ny = cy - s->rupper;
  }
  if (cx == screen_size_x(s))
    cx--;
  screen_write_place_cursor(ctx, (int)cx, (int)(cy - ny));
}

void screen_write_cursordown(struct screen_write_ctx *ctx, unsigned int ny) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  if (ny == 0)
    ny = 1;
  if (cy > s->rlower) {
    if (ny > screen_size_y(s) - 1 - cy)
      ny = screen_size_y(s) - 1 - cy;
  } else if (ny > s->rlower - cy) {
    ny = s->rlower - cy;
  }
  if (cx == screen_size_x(s))
    cx--;
  else if (ny == 0)
    return;
  screen_write_place_cursor(ctx, (int)cx, (int)(cy + ny));
}

void screen_write_cursorright(struct screen_write_ctx *ctx, unsigned int nx) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  if (nx == 0)
    nx = 1;
  if (cx >= screen_size_x(s) - 1)
    return;
  if (nx > screen_size_x(s) - 1 - cx)
    nx = screen_size_x(s) - 1 - cx;
  screen_write_place_cursor(ctx, (int)(cx + nx), (int)cy);
}

void screen_write_cursorleft(struct screen_write_ctx *ctx, unsigned int nx) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  if (nx == 0)
    nx = 1;
  if (cx == 0)
    return;
  if (nx > cx)
    nx = cx;
  screen_write_place_cursor(ctx, (int)(cx - nx), (int)cy);
}

void screen_write_backspace(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  if (cx == 0) {
    if (cy == 0)
      return;
    struct grid_line *gl = grid_get_line(s->grid, s->grid->hsize + cy - 1);
    if (gl->flags & GRID_LINE_WRAPPED) {
      cy--;
      cx = screen_size_x(s) - 1;
    }
  } else {
    cx--;
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

void screen_write_carriagereturn(struct screen_write_ctx *ctx) {
  screen_write_place_cursor(ctx, 0, -1);
}

// ---- Lines and scrolling -------------------------------------------------------------------

void screen_write_linefeed(struct screen_write_ctx *ctx, int wrapped, unsigned int bg) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;

  if (wrapped)
    grid_get_line(gd, gd->hsize + s->cy)->flags |= GRID_LINE_WRAPPED;

  if (log_get_level() != 0)
    log_debug("%s: at %u,%u (region %u-%u)", "screen_write_linefeed", s->cx, s->cy, s->rupper,
              s->rlower);

  if (bg != ctx->bg) {
    screen_write_collect_flush(ctx, 1, "screen_write_linefeed");
    ctx->bg = bg;
  }

  if (s->cy == s->rlower) {
    grid_view_scroll_region_up(gd, s->rupper, s->rlower, bg);
    screen_write_collect_scroll(ctx, bg);
    ctx->scrolled++;
  } else if (s->cy < screen_size_y(s) - 1) {
    screen_write_place_cursor(ctx, -1, (int)s->cy + 1);
  }
}

void screen_write_reverseindex(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  struct tty_ctx ttyctx;

  if (s->cy == s->rupper) {
    grid_view_scroll_region_down(s->grid, s->rupper, s->rlower, bg);
    screen_write_collect_flush(ctx, 0, "screen_write_reverseindex");
    screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
    ttyctx.bg = bg;
    if (screen_write_should_draw(ctx, s->rupper, s->rlower - s->rupper + 1)) {
      if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
        for (unsigned int y = 0; y < screen_size_y(s); y++)
          screen_write_redraw_line(ctx, &ttyctx, y);
      } else {
        tty_write(tty_cmd_reverseindex, &ttyctx);
      }
    }
  } else if (s->cy > 0) {
    screen_write_place_cursor(ctx, -1, (int)s->cy - 1);
  }
}

void screen_write_scrollup(struct screen_write_ctx *ctx, unsigned int lines, unsigned int bg) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  if (lines == 0)
    lines = 1;
  else if (lines > s->rlower - s->rupper + 1)
    lines = s->rlower - s->rupper + 1;

  if (bg != ctx->bg) {
    screen_write_collect_flush(ctx, 1, "screen_write_scrollup");
    ctx->bg = bg;
  }
  for (unsigned int i = 0; i < lines; i++) {
    grid_view_scroll_region_up(gd, s->rupper, s->rlower, bg);
    screen_write_collect_scroll(ctx, bg);
  }
  ctx->scrolled += lines;
}

void screen_write_scrolldown(struct screen_write_ctx *ctx, unsigned int lines, unsigned int bg) {
  struct screen *s = ctx->s;
  struct tty_ctx ttyctx;
  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  ttyctx.bg = bg;

  if (lines == 0)
    lines = 1;
  else if (lines > s->rlower - s->rupper + 1)
    lines = s->rlower - s->rupper + 1;
  for (unsigned int i = 0; i < lines; i++)
    grid_view_scroll_region_down(s->grid, s->rupper, s->rlower, bg);

  screen_write_collect_flush(ctx, 0, "screen_write_scrolldown");
  ttyctx.num = lines;
  if (!screen_write_should_draw(ctx, s->rupper, s->rlower - s->rupper + 1))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
    for (unsigned int y = 0; y < screen_size_y(s); y++)
      screen_write_redraw_line(ctx, &ttyctx, y);
  } else {
    tty_write(tty_cmd_scrolldown, &ttyctx);
  }
}

void screen_write_scrollregion(struct screen_write_ctx *ctx, unsigned int rupper,
                               unsigned int rlower) {
  struct screen *s = ctx->s;
  if (rupper > screen_size_y(s) - 1)
    rupper = screen_size_y(s) - 1;
  if (rlower > screen_size_y(s) - 1)
    rlower = screen_size_y(s) - 1;
  if (rupper >= rlower)
    return;
  screen_write_collect_flush(ctx, 0, "screen_write_scrollregion");
  screen_write_place_cursor(ctx, 0, 0);
  s->rupper = rupper;
  s->rlower = rlower;
}

static void screen_write_lines_command(struct screen_write_ctx *ctx, unsigned int ny,
                                       unsigned int bg, bool insert) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  unsigned int sy = screen_size_y(s), first, count;
  struct tty_ctx ttyctx;

  if (ny == 0)
    ny = 1;
  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  ttyctx.bg = bg;

  if (s->cy < s->rupper || s->cy > s->rlower) {
    if (ny > sy - s->cy)
      ny = sy - s->cy;
    if (insert)
      grid_view_insert_lines(gd, s->cy, ny, bg);
    else
      grid_view_delete_lines(gd, s->cy, ny, bg);
    first = s->cy;
    count = sy - s->cy;
  } else {
    if (ny > s->rlower + 1 - s->cy)
      ny = s->rlower + 1 - s->cy;
    if (insert)
      grid_view_insert_lines_region(gd, s->rlower, s->cy, ny, bg);
    else
      grid_view_delete_lines_region(gd, s->rlower, s->cy, ny, bg);
    first = s->cy;
    count = s->rlower - s->cy + 1;
  }

  screen_write_collect_flush(ctx, 0, insert ? "screen_write_insertline" : "screen_write_deleteline");
  ttyctx.num = ny;
  if (!screen_write_should_draw(ctx, first, count))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
    for (unsigned int y = 0; y < sy; y++)
      screen_write_redraw_line(ctx, &ttyctx, y);
  } else {
    tty_write(insert ? tty_cmd_insertline : tty_cmd_deleteline, &ttyctx);
  }
}

void screen_write_insertline(struct screen_write_ctx *ctx, unsigned int ny, unsigned int bg) {
  screen_write_lines_command(ctx, ny, bg, true);
}

void screen_write_deleteline(struct screen_write_ctx *ctx, unsigned int ny, unsigned int bg) {
  screen_write_lines_command(ctx, ny, bg, false);
}

// ---- Characters ----------------------------------------------------------------------------

enum screen_write_chars_op { CHARS_INSERT, CHARS_DELETE, CHARS_CLEAR };

static void screen_write_chars_command(struct screen_write_ctx *ctx, unsigned int nx,
                                       unsigned int bg, enum screen_write_chars_op op) {
  struct screen *s = ctx->s;
  struct tty_ctx ttyctx;
  if (nx == 0)
    nx = 1;
  if (s->cx >= screen_size_x(s))
    return;
  if (nx > screen_size_x(s) - s->cx)
    nx = screen_size_x(s) - s->cx;

  screen_write_init_tty_ctx(ctx, &ttyctx, 0, 1);
  ttyctx.bg = bg;
  // Inserting pushes the cells from sx - nx off the line; deleting and clearing cut at cx + nx.
  screen_write_split_wide(s, s->cx, s->cy);
  screen_write_split_wide(s, op == CHARS_INSERT ? screen_size_x(s) - nx : s->cx + nx, s->cy);
  const char *from;
  tty_cmd_fn cmd;
  switch (op) {
  case CHARS_INSERT:
    grid_view_insert_cells(s->grid, s->cx, s->cy, nx, bg);
    from = "screen_write_insertcharacter";
    cmd = tty_cmd_insertcharacter;
    break;
  case CHARS_DELETE:
    grid_view_delete_cells(s->grid, s->cx, s->cy, nx, bg);
    from = "screen_write_deletecharacter";
    cmd = tty_cmd_deletecharacter;
    break;
  default:
    grid_view_clear(s->grid, s->cx, s->cy, nx, 1, bg);
    from = "screen_write_clearcharacter";
    cmd = tty_cmd_clearcharacter;
    break;
  }
  screen_write_collect_flush(ctx, 0, from);
  ttyctx.num = nx;
  if (!screen_write_should_draw(ctx, s->cy, 1))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED))
    screen_write_redraw_line(ctx, &ttyctx, s->cy);
  else
    tty_write(cmd, &ttyctx);
}

void screen_write_insertcharacter(struct screen_write_ctx *ctx, unsigned int nx, unsigned int bg) {
  screen_write_chars_command(ctx, nx, bg, CHARS_INSERT);
}

void screen_write_deletecharacter(struct screen_write_ctx *ctx, unsigned int nx, unsigned int bg) {
  screen_write_chars_command(ctx, nx, bg, CHARS_DELETE);
}

void screen_write_clearcharacter(struct screen_write_ctx *ctx, unsigned int nx, unsigned int bg) {
  screen_write_chars_command(ctx, nx, bg, CHARS_CLEAR);
}

// ---- Clears --------------------------------------------------------------------------------

void screen_write_clearline(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  unsigned int sx = screen_size_x(s);
  struct grid_line *gl = grid_get_line(gd, gd->hsize + s->cy);

  if (gl->cellused == 0 && COLOUR_DEFAULT(bg))
    return;

  // The line's semantic prompt marks outlive a clear.
  uint16_t marks = gl->flags & GRID_LINE_PROMPT_MARKS;
  struct grid_line_marks where = grid_line_get_marks(gl);
  grid_view_clear(gd, 0, s->cy, sx, 1, bg);
  gl = grid_get_line(gd, gd->hsize + s->cy);
  gl->flags |= marks;
  grid_line_set_marks(gl, &where);

  screen_write_discard_line(screen_write_line(s, s->cy));
  struct screen_write_citem *ci = ctx->item;
  ci->x = 0;
  ci->used = sx;
  ci->type = CLEAR_CLEAR;
  ci->bg = bg;
  TAILQ_INSERT_TAIL(&screen_write_line(s, s->cy)->items, ci, entry);
  ctx->flags &= ~SCREEN_WRITE_NOTHING_QUEUED;
  ctx->item = screen_write_get_citem();
}

void screen_write_clearendofline(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  unsigned int sx = screen_size_x(s);

  if (s->cx == 0) {
    screen_write_clearline(ctx, bg);
    return;
  }
  struct grid_line *gl = grid_get_line(gd, gd->hsize + s->cy);
  if (s->cx > sx - 1 || (s->cx >= gl->cellused && COLOUR_DEFAULT(bg)))
    return;

  screen_write_split_wide(s, s->cx, s->cy);
  grid_view_clear(gd, s->cx, s->cy, sx - s->cx, 1, bg);
  struct screen_write_citem *ci = ctx->item;
  ci->x = s->cx;
  ci->used = sx - s->cx;
  ci->type = CLEAR_CLEAR;
  ci->bg = bg;
  if (!screen_write_collect_trim(ctx, ci))
    memset(ci, 0, sizeof *ci);
}

void screen_write_clearstartofline(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);

  if (s->cx >= sx - 1) {
    screen_write_clearline(ctx, bg);
    return;
  }
  screen_write_split_wide(s, s->cx + 1, s->cy);
  grid_view_clear(s->grid, 0, s->cy, s->cx + 1, 1, bg);
  struct screen_write_citem *ci = ctx->item;
  ci->x = 0;
  ci->used = s->cx + 1;
  ci->type = CLEAR_CLEAR;
  ci->bg = bg;
  if (!screen_write_collect_trim(ctx, ci))
    memset(ci, 0, sizeof *ci);
}

// A pane option, read through the pane's tree (or the global one while the pane has none).
static bool screen_write_pane_flag(struct screen_write_ctx *ctx, const char *name) {
  struct options *oo = ctx->wp->options != nullptr ? ctx->wp->options : global_w_options;
  if (oo == nullptr)
    return true;
  return options_get_number(oo, name) != 0;
}

static bool screen_write_scroll_on_clear(struct screen_write_ctx *ctx) {
  return ctx->wp == nullptr || screen_write_pane_flag(ctx, "scroll-on-clear");
}

// In an obscured pane the visible parts of the rows are queued as clears instead of the command.
static void screen_write_clear_rows_obscured(struct screen_write_ctx *ctx, unsigned int first,
                                             unsigned int last, unsigned int bg) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  for (unsigned int y = first; y <= last; y++) {
    screen_write_place_cursor(ctx, 0, (int)y);
    struct screen_write_citem *ci = ctx->item;
    ci->x = 0;
    ci->used = screen_size_x(s);
    ci->type = CLEAR_CLEAR;
    ci->bg = bg;
    if (!screen_write_collect_trim(ctx, ci))
      memset(ci, 0, sizeof *ci);
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

void screen_write_clearscreen(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  struct tty_ctx ttyctx;

  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  ttyctx.bg = bg;

  if ((s->grid->flags & GRID_HISTORY) && screen_write_scroll_on_clear(ctx))
    grid_view_clear_history(s->grid, bg);
  else
    grid_view_clear(s->grid, 0, 0, sx, sy, bg);

  for (unsigned int y = 0; y < sy; y++)
    screen_write_discard_line(screen_write_line(s, y));

  if (!screen_write_should_draw(ctx, 0, sy))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED))
    screen_write_clear_rows_obscured(ctx, 0, sy - 1, bg);
  else
    tty_write(tty_cmd_clearscreen, &ttyctx);
}

void screen_write_clearendofscreen(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  struct tty_ctx ttyctx;

  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  ttyctx.bg = bg;

  if (s->cx == 0 && s->cy == 0 && (gd->flags & GRID_HISTORY) && screen_write_scroll_on_clear(ctx)) {
    grid_view_clear_history(gd, bg);
  } else {
    if (s->cx <= sx - 1) {
      screen_write_split_wide(s, s->cx, s->cy);
      grid_view_clear(gd, s->cx, s->cy, sx - s->cx, 1, bg);
    }
    grid_view_clear(gd, 0, s->cy + 1, sx, sy - (s->cy + 1), bg);
  }

  for (unsigned int y = s->cy + 1; y < sy; y++)
    screen_write_discard_line(screen_write_line(s, y));
  screen_write_collect_flush(ctx, 0, "screen_write_clearendofscreen");

  if (!screen_write_should_draw(ctx, s->cy, sy - s->cy))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED))
    screen_write_clear_rows_obscured(ctx, s->cy, sy - 1, bg);
  else
    tty_write(tty_cmd_clearendofscreen, &ttyctx);
}

void screen_write_clearstartofscreen(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);
  struct tty_ctx ttyctx;

  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  ttyctx.bg = bg;

  if (s->cy > 0)
    grid_view_clear(s->grid, 0, 0, sx, s->cy, bg);
  if (s->cx > sx - 1)
    grid_view_clear(s->grid, 0, s->cy, sx, 1, bg);
  else {
    screen_write_split_wide(s, s->cx + 1, s->cy);
    grid_view_clear(s->grid, 0, s->cy, s->cx + 1, 1, bg);
  }

  for (unsigned int y = 0; y < s->cy; y++)
    screen_write_discard_line(screen_write_line(s, y));
  screen_write_collect_flush(ctx, 0, "screen_write_clearstartofscreen");

  if (!screen_write_should_draw(ctx, 0, s->cy + 1))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED))
    screen_write_clear_rows_obscured(ctx, 0, s->cy, bg);
  else
    tty_write(tty_cmd_clearstartofscreen, &ttyctx);
}

void screen_write_clearhistory(struct screen_write_ctx *ctx) {
  grid_clear_history(ctx->s->grid);
}

// ---- Other operations ----------------------------------------------------------------------

void screen_write_alignmenttest(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  struct grid_cell gc;
  struct tty_ctx ttyctx;

  memcpy(&gc, &grid_default_cell, sizeof gc);
  utf8_set(&gc.data, 'E');
  for (unsigned int yy = 0; yy < screen_size_y(s); yy++) {
    for (unsigned int xx = 0; xx < screen_size_x(s); xx++)
      grid_view_set_cell(s->grid, xx, yy, &gc);
  }
  screen_write_place_cursor(ctx, 0, 0);
  s->rupper = 0;
  s->rlower = screen_size_y(s) - 1;

  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  for (unsigned int y = 0; y < screen_size_y(s); y++)
    screen_write_discard_line(screen_write_line(s, y));
  if (!screen_write_should_draw(ctx, 0, screen_size_y(s)))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
    for (unsigned int y = 0; y < screen_size_y(s); y++)
      screen_write_redraw_line(ctx, &ttyctx, y);
  } else {
    tty_write(tty_cmd_alignmenttest, &ttyctx);
  }
}

void screen_write_reset(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  screen_reset_tabs(s);
  screen_write_scrollregion(ctx, 0, screen_size_y(s) - 1);

  s->mode = MODE_CURSOR | MODE_WRAP;
  if (global_options != nullptr && options_get_number(global_options, "extended-keys") == 2)
    s->mode |= MODE_KEYS_EXTENDED;

  screen_write_clearscreen(ctx, 8);
  screen_write_place_cursor(ctx, 0, 0);
}

static bool screen_write_alternate_allowed(struct screen_write_ctx *ctx) {
  return ctx->wp == nullptr || screen_write_pane_flag(ctx, "alternate-screen");
}

static void screen_write_redraw_whole(struct screen_write_ctx *ctx) {
  struct tty_ctx ttyctx;
  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 0);
  if (ttyctx.redraw_cb != nullptr)
    ttyctx.redraw_cb(&ttyctx);
}

void screen_write_alternateon(struct screen_write_ctx *ctx, struct grid_cell *gc, int cursor) {
  if (!screen_write_alternate_allowed(ctx))
    return;
  screen_write_collect_flush(ctx, 0, "screen_write_alternateon");
  if (!screen_alternate_on(ctx->s, gc, cursor))
    return;
  screen_write_redraw_whole(ctx);
}

void screen_write_alternateoff(struct screen_write_ctx *ctx, struct grid_cell *gc, int cursor) {
  if (!screen_write_alternate_allowed(ctx))
    return;
  screen_write_collect_flush(ctx, 0, "screen_write_alternateoff");
  if (!screen_alternate_off(ctx->s, gc, cursor))
    return;
  screen_write_redraw_whole(ctx);
}

void screen_write_fullredraw(struct screen_write_ctx *ctx) {
  screen_write_collect_flush(ctx, 0, "screen_write_fullredraw");
  screen_write_redraw_whole(ctx);
}

void screen_write_mode_set(struct screen_write_ctx *ctx, int mode) {
  ctx->s->mode |= mode;
  if (log_get_level() != 0)
    log_debug("%s: %s", "screen_write_mode_set", screen_mode_to_string(mode));
}

void screen_write_mode_clear(struct screen_write_ctx *ctx, int mode) {
  ctx->s->mode &= ~mode;
  if (log_get_level() != 0)
    log_debug("%s: %s", "screen_write_mode_clear", screen_mode_to_string(mode));
}

void screen_write_setselection(struct screen_write_ctx *ctx, const char *flags,
                               unsigned char *str, unsigned int len) {
  struct tty_ctx ttyctx;
  screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
  ttyctx.ptr = str;
  ttyctx.ptr2 = flags;
  ttyctx.num = len;
  tty_write(tty_cmd_setselection, &ttyctx);
}

void screen_write_rawstring(struct screen_write_ctx *ctx, unsigned char *str, unsigned int len,
                            int allow_invisible_panes) {
  struct tty_ctx ttyctx;
  screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
  ttyctx.ptr = str;
  ttyctx.num = len;
  if (allow_invisible_panes)
    ttyctx.flags |= TTY_CTX_ALLOW_HIDDEN;
  tty_write(tty_cmd_rawstring, &ttyctx);
}

// ---- Lines, boxes and copies ---------------------------------------------------------------

static void screen_write_border_cell(int lines, int cell_type, struct grid_cell *gc) {
  static const char single[] = " xqlkmjwvtun~";
  static const char simple[] = " |-+++++++++.";
  if (cell_type < 0 || cell_type > 12)
    cell_type = 0;
  switch (lines) {
  case BOX_LINES_DEFAULT:
  case BOX_LINES_SINGLE:
    utf8_set(&gc->data, (unsigned char)single[cell_type]);
    gc->attr |= GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_DOUBLE:
    utf8_copy(&gc->data, tty_acs_double_borders(cell_type));
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_HEAVY:
    utf8_copy(&gc->data, tty_acs_heavy_borders(cell_type));
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_SIMPLE:
    utf8_set(&gc->data, (unsigned char)simple[cell_type]);
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_ROUNDED:
    utf8_copy(&gc->data, tty_acs_rounded_borders(cell_type));
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_PADDED:
    utf8_set(&gc->data, ' ');
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  default:
    break;
  }
}

void screen_write_hline(struct screen_write_ctx *ctx, unsigned int nx, int left, int right,
                        int lines, const struct grid_cell *border_gc) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  struct grid_cell gc;
  memcpy(&gc, border_gc != nullptr ? border_gc : &grid_default_cell, sizeof gc);
  gc.attr |= GRID_ATTR_CHARSET;

  screen_write_border_cell(lines, left ? CELL_LEFTJOIN : CELL_LEFTRIGHT, &gc);
  screen_write_cell(ctx, &gc);
  screen_write_border_cell(lines, CELL_LEFTRIGHT, &gc);
  for (unsigned int i = 1; i + 1 < nx; i++)
    screen_write_cell(ctx, &gc);
  if (nx > 1) {
    screen_write_border_cell(lines, right ? CELL_RIGHTJOIN : CELL_LEFTRIGHT, &gc);
    screen_write_cell(ctx, &gc);
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

void screen_write_vline(struct screen_write_ctx *ctx, unsigned int ny, int top, int bottom,
                        const struct grid_cell *border_gc) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  struct grid_cell gc;
  memcpy(&gc, border_gc != nullptr ? border_gc : &grid_default_cell, sizeof gc);
  gc.attr |= GRID_ATTR_CHARSET;

  screen_write_putc(ctx, &gc, top ? 'w' : 'x');
  for (unsigned int i = 1; i + 1 < ny; i++) {
    screen_write_place_cursor(ctx, (int)cx, (int)(cy + i));
    screen_write_putc(ctx, &gc, 'x');
  }
  if (ny > 1) {
    screen_write_place_cursor(ctx, (int)cx, (int)(cy + ny - 1));
    screen_write_putc(ctx, &gc, bottom ? 'v' : 'x');
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

// The top or bottom edge of a box nx wide from the cursor: its corners and the line between.
static void screen_write_box_edge(struct screen_write_ctx *ctx, int lines, struct grid_cell *gc,
                                  unsigned int nx, int left, int right) {
  screen_write_border_cell(lines, left, gc);
  screen_write_cell(ctx, gc);
  screen_write_border_cell(lines, CELL_LEFTRIGHT, gc);
  for (unsigned int i = 1; i + 1 < nx; i++)
    screen_write_cell(ctx, gc);
  if (nx > 1) {
    screen_write_border_cell(lines, right, gc);
    screen_write_cell(ctx, gc);
  }
}

void screen_write_box(struct screen_write_ctx *ctx, unsigned int nx, unsigned int ny, int lines,
                      const struct grid_cell *gcp, const char *title) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  struct grid_cell gc;
  memcpy(&gc, gcp != nullptr ? gcp : &grid_default_cell, sizeof gc);
  gc.attr |= GRID_ATTR_CHARSET;
  gc.flags |= GRID_FLAG_NOPALETTE;

  screen_write_box_edge(ctx, lines, &gc, nx, CELL_TOPLEFT, CELL_TOPRIGHT);
  if (ny > 1) {
    screen_write_place_cursor(ctx, (int)cx, (int)(cy + ny - 1));
    screen_write_box_edge(ctx, lines, &gc, nx, CELL_BOTTOMLEFT, CELL_BOTTOMRIGHT);
  }

  screen_write_border_cell(lines, CELL_TOPBOTTOM, &gc);
  for (unsigned int i = 1; i + 1 < ny; i++) {
    screen_write_place_cursor(ctx, (int)cx, (int)(cy + i));
    screen_write_cell(ctx, &gc);
    if (nx > 1) {
      screen_write_place_cursor(ctx, (int)(cx + nx - 1), (int)(cy + i));
      screen_write_cell(ctx, &gc);
    }
  }

  if (title != nullptr && nx > 4) {
    gc.attr &= ~GRID_ATTR_CHARSET;
    screen_write_place_cursor(ctx, (int)(cx + 2), (int)cy);
    format_draw(ctx, &gc, nx - 4, title, nullptr, 0);
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

void screen_write_menu(struct screen_write_ctx *ctx, struct menu *menu, int choice, int lines,
                       const struct grid_cell *menu_gc, const struct grid_cell *border_gc,
                       const struct grid_cell *choice_gc) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy, width = menu->width;

  screen_write_box(ctx, width + 4, menu->count + 2, lines, border_gc, menu->title);

  for (unsigned int i = 0; i < menu->count; i++) {
    const char *name = menu->items[i].name;
    if (name == nullptr) {
      screen_write_place_cursor(ctx, (int)cx, (int)(cy + 1 + i));
      screen_write_hline(ctx, width + 4, 1, 1, lines, border_gc);
      continue;
    }
    struct grid_cell gc;
    if (choice >= 0 && i == (unsigned int)choice && *name != '-')
      memcpy(&gc, choice_gc, sizeof gc);
    else
      memcpy(&gc, menu_gc, sizeof gc);
    if (*name == '-') {
      name++;
      gc.attr |= GRID_ATTR_DIM;
    }
    screen_write_place_cursor(ctx, (int)(cx + 1), (int)(cy + 1 + i));
    for (unsigned int j = 0; j < width + 2; j++)
      screen_write_putc(ctx, &gc, ' ');
    screen_write_place_cursor(ctx, (int)(cx + 2), (int)(cy + 1 + i));
    format_draw(ctx, &gc, width, name, nullptr, 0);
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

void screen_write_fast_copy(struct screen_write_ctx *ctx, struct screen *src, unsigned int px,
                            unsigned int py, unsigned int nx, unsigned int ny) {
  struct screen *s = ctx->s;
  struct grid *gd = src->grid;
  struct grid_cell gc;
  struct tty_ctx ttyctx;

  if (nx == 0 || ny == 0)
    return;
  unsigned int cx = s->cx, cy = s->cy;
  for (unsigned int yy = py; yy < py + ny; yy++) {
    if (yy >= gd->hsize + gd->sy)
      break;
    s->cx = cx;
    screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
    ttyctx.flags &= (TTY_CTX_NO_PANE | TTY_CTX_SYNC);
    for (unsigned int xx = px; xx < px + nx; xx++) {
      if (s->cx >= screen_size_x(s))
        break;
      if (xx >= grid_get_line(gd, yy)->cellused &&
          s->cx >= grid_get_line(s->grid, s->grid->hsize + s->cy)->cellused)
        break;
      grid_get_cell(gd, xx, yy, &gc);
      if (xx + gc.data.width > px + nx)
        break;
      grid_view_set_cell(s->grid, s->cx, s->cy, &gc);
      ttyctx.cell = &gc;
      ttyctx.ocx = s->cx;
      ttyctx.ocy = s->cy;
      tty_write(tty_cmd_cell, &ttyctx);
      s->cx++;
    }
    s->cy++;
    if (s->cy >= screen_size_y(s))
      break;
  }
  s->cx = cx;
  s->cy = cy;
}

void screen_write_preview(struct screen_write_ctx *ctx, struct screen *src, unsigned int nx,
                          unsigned int ny) {
  struct screen *s = ctx->s;
  unsigned int px = 0, py = 0;
  if (src->mode & MODE_CURSOR) {
    px = src->cx < nx / 3 ? 0 : src->cx - nx / 3;
    if (px + nx > screen_size_x(src))
      px = nx > screen_size_x(src) ? 0 : screen_size_x(src) - nx;
    py = src->cy < ny / 3 ? 0 : src->cy - ny / 3;
    if (py + ny > screen_size_y(src))
      py = ny > screen_size_y(src) ? 0 : screen_size_y(src) - ny;
  }
  unsigned int cx = s->cx, cy = s->cy;
  screen_write_fast_copy(ctx, src, px, src->grid->hsize + py, nx, ny);

  if (src->mode & MODE_CURSOR) {
    struct grid_cell gc;
    grid_view_get_cell(src->grid, src->cx, src->cy, &gc);
    gc.attr |= GRID_ATTR_REVERSE;
    screen_write_place_cursor(ctx, (int)(cx + (src->cx - px)), (int)(cy + (src->cy - py)));
    screen_write_cell(ctx, &gc);
  }
}
