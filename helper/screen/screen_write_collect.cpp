// The rows' queues of what is to be drawn: text collected per line, the cuts and clears that keep
// them in column order, the scroll that moves them, and the flush that draws them.
#include "helper/screen/screen_write.h"

#include <cstring>

#include "helper/base/log.h"
#include "helper/screen/records.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/screen_write_internal.h"
#include "helper/screen/screen_services.h"

// ---- Collect lists -------------------------------------------------------------------------

// More items than this at or after a new one's column, and the line is drawn whole instead: a
// program writing all over the screen would otherwise have every item walk a long list.
#define SCREEN_WRITE_LINE_ITEMS_MAX 8

// Puts a new item into the cursor line's list, trimming or splitting what it overlaps; false
// when the line is to be drawn whole, so that the item is not queued (and freed unless it is the
// context's own, which the caller empties once done with it).
bool screen_write_collect_trim(struct screen_write_ctx *ctx,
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

// An edit whose edge falls between a wide character and its padding would leave half of it
// behind: a wide cell with no padding, or padding with no wide cell. When column x holds padding,
// the whole character around it becomes blanks instead.
void screen_write_split_wide(struct screen *s, unsigned int x, unsigned int y) {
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
  // stored and the item is used again for the next run; so too on a row to be drawn whole.
  bool keep;
  if (screen_write_by_line(ctx) && screen_write_row_by_line(ctx, s->cy)) {
    keep = false;
  } else {
    keep = !(ctx->flags & SCREEN_WRITE_UNSEEN) || (s->mode & MODE_SYNC);
    if (keep)
      keep = screen_write_collect_trim(ctx, ci);
  }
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
// nothing is queued for drawing. Most runs fit in what is left of the line. by_line marks each
// line the run lands on to be drawn whole.
template <bool by_line>
static void screen_write_store_ascii(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                                     const char *text, size_t len) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);
  if (s->cx < sx && len <= sx - s->cx && log_get_level() == 0) {
    if (by_line)
      screen_write_redraw_row(ctx, s->cy);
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
    if (by_line)
      screen_write_redraw_row(ctx, s->cy);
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
// so that it costs no more than the checks and the call that stores the run. Drawn by line, a run
// on a row to be drawn whole is stored the same way, and the rows it lands on are marked.
void screen_write_collect_add_ascii(struct screen_write_ctx *ctx, const struct grid_cell *gc,
                                    const char *text, size_t len) {
  struct screen *s = ctx->s;
  bool collect = !(gc->flags & GRID_FLAG_TAB) && !(gc->attr & GRID_ATTR_CHARSET) &&
                 (s->mode & MODE_WRAP) && !(s->mode & MODE_INSERT) && s->sel == nullptr;
  if (collect && (ctx->flags & (SCREEN_WRITE_UNSEEN | SCREEN_WRITE_FLOOD)) &&
      !(s->mode & MODE_SYNC) && ctx->item->used == 0 && gc->data.size == 1 &&
      gc->data.width == 1) {
    if (ctx->flags & SCREEN_WRITE_UNSEEN) {
      screen_write_store_ascii<false>(ctx, gc, text, len);
      return;
    }
    if (screen_write_row_by_line(ctx, s->cy)) {
      screen_write_store_ascii<true>(ctx, gc, text, len);
      return;
    }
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
  // before the run) is stored with the run's first character instead. (With a one-byte
  // character the row was found not to be drawn whole before this was called.)
  if (!(s->mode & MODE_SYNC) && ctx->item->used == 0 &&
      ((ctx->flags & SCREEN_WRITE_UNSEEN) ||
       ((ctx->flags & SCREEN_WRITE_FLOOD) && (gc->data.size != 1 || gc->data.width != 1) &&
        screen_write_row_by_line(ctx, s->cy)))) {
    struct grid_cell one;
    memcpy(&one, gc, sizeof one);
    utf8_set(&one.data, (unsigned char)text[0]);
    if (ctx->flags & SCREEN_WRITE_UNSEEN)
      screen_write_store_ascii<false>(ctx, &one, text, len);
    else
      screen_write_store_ascii<true>(ctx, &one, text, len);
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
__attribute__((noinline)) void screen_write_collect_scroll_queues(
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
    screen_services.draw_on_clients(screen_services.draw_scroll_up, &ttyctx);
    ctx->scrolled = 0;
  }
  ctx->bg = 8;
  if (scroll_only)
    return;

  unsigned int cx = s->cx, cy = s->cy, items = 0;
  unsigned int wsy = screen_size_y(s);
  if (wp != nullptr && wp->window != nullptr)
    wsy = wp->window->sy;
  // A flush is asked before most characters drawn at once (wide ones, marks) and finds most lines
  // with nothing queued: those are passed over first, with what every line needs read once.
  const unsigned int sy = screen_size_y(s);
  const long long yoff = wp != nullptr ? wp->yoff : 0;
  for (unsigned int y = 0; y < sy; y++) {
    struct screen_write_cline *cl = screen_write_line(s, y);
    if (!cl->redraw && TAILQ_EMPTY(&cl->items))
      continue;
    long long row = yoff + (long long)y;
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
          screen_services.draw_on_clients(screen_services.draw_clear_characters, &ttyctx);
        } else {
          screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
          ttyctx.cell = &ci->gc;
          if (ci->wrapped)
            ttyctx.flags |= TTY_CTX_WRAPPED;
          ttyctx.ptr = cl->data + x;
          ttyctx.num = used;
          screen_services.draw_on_clients(screen_services.draw_run_of_cells, &ttyctx);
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
