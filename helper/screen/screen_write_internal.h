// What the files of the screen writer share: the edits of the rows' queues (which are in
// screen_write_queue.h) and of wide characters that text, clears and scrolls all make. Only the
// writer's own files include this; the small parts are inline, as they sit on the pane's output
// path.
#pragma once

#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/screen_write.h"

inline void screen_write_discard_all(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  if (!(ctx->flags & SCREEN_WRITE_NOTHING_QUEUED)) {
    for (unsigned int y = 0; y < screen_size_y(s); y++)
      screen_write_discard_line(&s->write_list[y]);
  }
  ctx->scrolled = 0;
  ctx->bg = 8;
  ctx->flags |= SCREEN_WRITE_NOTHING_QUEUED;
}

// While the pane floods and is drawn (SCREEN_WRITE_FLOOD), rows written more than a little
// between two flushes are drawn whole from the grid at the next one, and the text written on them
// meanwhile is stored as where nothing is drawn, without being queued. A program that writes all
// over the screen then costs a row's redraw per flush rather than an item for every run it
// writes; text that scrolls up a row at a time is still queued, one run a row.
inline bool screen_write_by_line(const struct screen_write_ctx *ctx) {
  return (ctx->flags & (SCREEN_WRITE_UNSEEN | SCREEN_WRITE_FLOOD)) == SCREEN_WRITE_FLOOD &&
         !(ctx->s->mode & MODE_SYNC);
}

// Row y is to be drawn whole at the next flush; what was queued for it goes.
inline void screen_write_redraw_row(struct screen_write_ctx *ctx, unsigned int y) {
  struct screen_write_cline *cl = screen_write_line(ctx->s, y);
  if (!cl->redraw) {
    screen_write_discard_line(cl);
    cl->redraw = true;
    ctx->flags &= ~SCREEN_WRITE_NOTHING_QUEUED;
  }
}

// Drawn by line: whether text written on row y goes out with the row drawn whole, as it does once
// the row has three items queued (a run of text and the rest of a clear are two); the row is then
// marked.
inline bool screen_write_row_by_line(struct screen_write_ctx *ctx, unsigned int y) {
  struct screen_write_cline *cl = screen_write_line(ctx->s, y);
  if (cl->redraw)
    return true;
  struct screen_write_citem *ci = TAILQ_FIRST(&cl->items);
  if (ci == nullptr || (ci = TAILQ_NEXT(ci, entry)) == nullptr || TAILQ_NEXT(ci, entry) == nullptr)
    return false;
  screen_write_redraw_row(ctx, y);
  return true;
}

// Puts a new item into the cursor line's list, trimming or splitting what it overlaps; false when
// the line is to be drawn whole (see screen_write_collect.cpp).
bool screen_write_collect_trim(struct screen_write_ctx *ctx, struct screen_write_citem *ci);

// Drops columns x to x + count - 1 of the cursor line from its queued items. A cell drawn at
// once goes out before the queue is flushed; what was queued under it is older than the cell and
// would otherwise be drawn over it.
inline void screen_write_collect_cut(struct screen_write_ctx *ctx, unsigned int x,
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
inline bool screen_write_queued_at(struct screen_write_ctx *ctx, unsigned int x,
                                          unsigned int y) {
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

inline void screen_write_flush_left_of(struct screen_write_ctx *ctx,
                                              const struct grid_cell *gc, unsigned int x,
                                              unsigned int y) {
  if (x != 0 && gc->data.size >= 2 && screen_write_queued_at(ctx, x - 1, y))
    screen_write_collect_flush(ctx, 0, "screen_write_flush_left_of");
}

// Moves the queues of the scroll region up a row and queues the clear of its new bottom row.
void screen_write_collect_scroll_queues(struct screen_write_ctx *ctx, unsigned int bg);

// The scroll region scrolls up a line: its rows' queues move up with it, and the clear of its new
// bottom row is queued. Asked at every line feed at the bottom, so whether there is anything to
// move is told inline.
inline void screen_write_collect_scroll(struct screen_write_ctx *ctx, unsigned int bg) {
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

// Column x of row y becomes a blank in the background it had.
inline void screen_write_blank(struct screen *s, unsigned int x, unsigned int y) {
  struct grid_cell gc, blank;
  grid_view_get_cell(s->grid, x, y, &gc);
  memcpy(&blank, &grid_default_cell, sizeof blank);
  blank.bg = gc.bg;
  grid_view_set_cell(s->grid, x, y, &blank);
}

// When column x of row y holds padding, the whole wide character around it becomes blanks.
void screen_write_split_wide(struct screen *s, unsigned int x, unsigned int y);
// Whether a variation selector widens the cell it joins.
bool screen_write_selector_always_wide(void);
