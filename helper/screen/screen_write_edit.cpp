// The terminal's edits: cursor motion, lines and scrolling, inserted and deleted characters,
// clears, the alternate screen and the modes.
#include "helper/screen/screen_write.h"

#include <cstring>

#include "helper/base/log.h"
#include "helper/screen/records.h"
#include "helper/screen/screen_write_internal.h"
#include "helper/screen/screen_services.h"

// ---- Cursor motion -------------------------------------------------------------------------

// The move with its debug message, apart from the move itself: a call on the move's path keeps
// the registers it needs after the call saved and restored on every move, logged or not.
[[gnu::noinline, gnu::cold]] static void screen_write_cursormove_logged(
    struct screen_write_ctx *ctx, int px, int py) {
  struct screen *s = ctx->s;
  // Logged before the move, while the screen still holds the old position.
  log_debug("%s: from %u,%u to %u,%u", "screen_write_cursormove", s->cx, s->cy, px, py);
  screen_write_place_cursor(ctx, px, py);
}

// A coordinate of -1 means keep the current one, so it passes through all the adjustments
// untouched. With origin set and the screen in origin mode, py counts from the top of the scroll
// region.
void screen_write_cursormove(struct screen_write_ctx *ctx, int px, int py, int origin) {
  struct screen *s = ctx->s;
  if (origin && py != -1 && (s->mode & MODE_ORIGIN)) {
    // The row is checked against the region's height before the offset is added. In region 5 to
    // 10, row 3 becomes 8, while row 9 is beyond the height and becomes 10.
    if ((unsigned int)py > s->rlower - s->rupper)
      py = (int)s->rlower;
    else
      py += (int)s->rupper;
  }
  // The unsigned cast turns other negative values into very large ones, so they end at the last
  // column too.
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

// A count of 0 moves one row. A cursor at or below the region's top stops there, and one already
// above it stops at row 0. With the region starting at 5 and ny 10, row 8 goes to 5 and row 3 goes
// to 0.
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
  // The column may equal the width, one past the last cell. A vertical move first brings it back
  // onto the last column.
  if (cx == screen_size_x(s))
    cx--;
  screen_write_place_cursor(ctx, (int)cx, (int)(cy - ny));
}

// The mirror of moving up: a cursor at or above the region's bottom stops there, and one below it
// stops at the last row.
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
  // A cursor past the last column is still pulled back when it has no row left to move; otherwise
  // a move of 0 rows ends here.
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
  // This also catches a column equal to the width, for which the subtraction below would wrap
  // round.
  if (cx >= screen_size_x(s) - 1)
    return;
  if (nx > screen_size_x(s) - 1 - cx)
    nx = screen_size_x(s) - 1 - cx;
  screen_write_place_cursor(ctx, (int)(cx + nx), (int)cy);
}

// Stops at column 0 and does not go back to the row above, unlike backspace.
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

// At column 0 it steps back to the last column of the row above, but only if that row wrapped into
// this one. Otherwise the cursor stays in place.
void screen_write_backspace(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  if (cx == 0) {
    if (cy == 0)
      return;
    // Grid lines are numbered with the history first, so visible row cy is line hsize + cy and the
    // row above is one less.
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

  // The mark goes on the row being left, so it is set before the cursor moves. Backspace reads it
  // to find its way back up.
  if (wrapped)
    grid_get_line(gd, gd->hsize + s->cy)->flags |= GRID_LINE_WRAPPED;

  if (log_get_level() != 0)
    log_debug("%s: at %u,%u (region %u-%u)", "screen_write_linefeed", s->cx, s->cy, s->rupper,
              s->rlower);

  // What was queued under the old background goes out before ctx->bg changes, so one batch of
  // scrolling does not mix two colours.
  if (bg != ctx->bg) {
    screen_write_collect_flush(ctx, 1, "screen_write_linefeed");
    ctx->bg = bg;
  }

  // The region scrolls only when the cursor is exactly on its bottom row. A cursor below the
  // region moves down without scrolling it, and stays put on the screen's last row.
  if (s->cy == s->rlower) {
    grid_view_scroll_region_up(gd, s->rupper, s->rlower, bg);
    // The grid has already moved, but the terminal's scroll is only queued and counted here.
    screen_write_collect_scroll(ctx, bg);
    ctx->scrolled++;
  } else if (s->cy < screen_size_y(s) - 1) {
    screen_write_place_cursor(ctx, -1, (int)s->cy + 1);
  }
}

// At the region's top row the region scrolls down by one. Anywhere else the cursor goes up a row,
// above the region too, until it reaches row 0.
void screen_write_reverseindex(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  struct tty_ctx ttyctx;

  if (s->cy == s->rupper) {
    // What is queued goes out before the grid moves: a line queued to be drawn whole is drawn
    // from the grid, which must still be what the terminal is about to move.
    screen_write_collect_flush(ctx, 0, "screen_write_reverseindex");
    grid_view_scroll_region_down(s->grid, s->rupper, s->rlower, bg);
    screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
    ttyctx.bg = bg;
    if (screen_write_should_draw(ctx, s->rupper, s->rlower - s->rupper + 1)) {
      // A scroll command would also move whatever covers part of the pane on the terminal, so an
      // obscured pane has its rows redrawn from the grid instead. The other commands that move
      // lines make the same choice.
      if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
        for (unsigned int y = 0; y < screen_size_y(s); y++)
          screen_write_redraw_line(ctx, &ttyctx, y);
      } else {
        screen_services.draw_on_clients(screen_services.draw_reverse_index, &ttyctx);
      }
    }
  } else if (s->cy > 0) {
    screen_write_place_cursor(ctx, -1, (int)s->cy - 1);
  }
}

// Scrolls the region without moving the cursor. The count is held between 1 and the region's
// height: in region 5 to 10, a request for 100 becomes 6.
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
  // The grid and the queue advance together, one line at a time, so that queued rows keep matching
  // the grid's rows.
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
  // Queued output refers to rows as they stand now, so it must go out before the grid shifts under
  // it.
  screen_write_collect_flush(ctx, 0, "screen_write_scrolldown");
  for (unsigned int i = 0; i < lines; i++)
    grid_view_scroll_region_down(s->grid, s->rupper, s->rlower, bg);
  // The grid moves line by line, but the terminal gets one command carrying the whole count,
  // already limited to the region.
  ttyctx.num = lines;
  if (!screen_write_should_draw(ctx, s->rupper, s->rlower - s->rupper + 1))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
    for (unsigned int y = 0; y < screen_size_y(s); y++)
      screen_write_redraw_line(ctx, &ttyctx, y);
  } else {
    screen_services.draw_on_clients(screen_services.draw_scroll_down, &ttyctx);
  }
}

void screen_write_scrollregion(struct screen_write_ctx *ctx, unsigned int rupper,
                               unsigned int rlower) {
  struct screen *s = ctx->s;
  if (rupper > screen_size_y(s) - 1)
    rupper = screen_size_y(s) - 1;
  if (rlower > screen_size_y(s) - 1)
    rlower = screen_size_y(s) - 1;
  // A region needs at least two rows. Limits such as 5 and 5, after clamping, change neither the
  // region nor the cursor.
  if (rupper >= rlower)
    return;
  // Scrolls already queued belong to the old region, so they are sent before the limits change.
  // The cursor then goes to the top left of the screen, not of the region.
  screen_write_collect_flush(ctx, 0, "screen_write_scrollregion");
  screen_write_place_cursor(ctx, 0, 0);
  s->rupper = rupper;
  s->rlower = rlower;
}

// Shared by line insertion and deletion, which differ in the grid call and the terminal command.
// The cursor does not move.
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
  screen_write_collect_flush(ctx, 0, insert ? "screen_write_insertline" : "screen_write_deleteline");

  // Outside the scroll region the command acts from the cursor down to the end of the screen;
  // inside, rows below the region stay still. With the cursor on row 8 and the region ending at
  // 10, a count of 5 is cut to 3.
  if (s->cy < s->rupper || s->cy > s->rlower) {
    if (ny > sy - s->cy)
      ny = sy - s->cy;
    if (insert)
      grid_view_insert_lines(gd, s->cy, ny, bg);
    else
      grid_view_delete_lines(gd, s->cy, ny, bg);
    // These two describe the rows that change, which is more than ny: every row from the cursor to
    // the limit may shift.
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
  ttyctx.num = ny;
  if (!screen_write_should_draw(ctx, first, count))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
    for (unsigned int y = 0; y < sy; y++)
      screen_write_redraw_line(ctx, &ttyctx, y);
  } else {
    screen_services.draw_on_clients(
        insert ? screen_services.draw_insert_lines : screen_services.draw_delete_lines, &ttyctx);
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

// Works on the cursor's row alone, in a fixed order: split wide characters at the cuts, flush the
// queue, change the grid, then draw. The cursor stays where it is.
static void screen_write_chars_command(struct screen_write_ctx *ctx, unsigned int nx,
                                       unsigned int bg, enum screen_write_chars_op op) {
  struct screen *s = ctx->s;
  struct tty_ctx ttyctx;
  if (nx == 0)
    nx = 1;
  // Past the last column there is no cell to act on, and the subtraction below relies on the
  // column being smaller than the width.
  if (s->cx >= screen_size_x(s))
    return;
  if (nx > screen_size_x(s) - s->cx)
    nx = screen_size_x(s) - s->cx;

  screen_write_init_tty_ctx(ctx, &ttyctx, 0, 1);
  ttyctx.bg = bg;
  // Inserting pushes the cells from sx - nx off the line; deleting and clearing cut at cx + nx.
  screen_write_split_wide(s, s->cx, s->cy);
  // With 80 columns, the cursor at 10 and nx 3, this cut falls at column 77 for an insert and at
  // 13 for a delete or clear.
  screen_write_split_wide(s, op == CHARS_INSERT ? screen_size_x(s) - nx : s->cx + nx, s->cy);
  // The wide characters cut are blanks in what goes out first; the cells move only after it.
  screen_write_collect_flush(ctx, 0,
                             op == CHARS_INSERT   ? "screen_write_insertcharacter"
                             : op == CHARS_DELETE ? "screen_write_deletecharacter"
                                                  : "screen_write_clearcharacter");
  tty_cmd_fn cmd;
  switch (op) {
  case CHARS_INSERT:
    grid_view_insert_cells(s->grid, s->cx, s->cy, nx, bg);
    cmd = screen_services.draw_insert_characters;
    break;
  case CHARS_DELETE:
    grid_view_delete_cells(s->grid, s->cx, s->cy, nx, bg);
    cmd = screen_services.draw_delete_characters;
    break;
  default:
    grid_view_clear(s->grid, s->cx, s->cy, nx, 1, bg);
    cmd = screen_services.draw_clear_characters;
    break;
  }
  ttyctx.num = nx;
  if (!screen_write_should_draw(ctx, s->cy, 1))
    return;
  // No other row has changed, so redrawing this one is enough.
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED))
    screen_write_redraw_line(ctx, &ttyctx, s->cy);
  else
    screen_services.draw_on_clients(cmd, &ttyctx);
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

  // Nothing to do only when nothing on the line draws: a line cleared in a colour has no used
  // cells, yet its cells keep that background until cleared in the default one.
  if (COLOUR_DEFAULT(bg) && grid_line_drawn_width(gd, gd->hsize + s->cy, sx) == 0)
    return;

  // The line's semantic prompt marks outlive a clear.
  uint16_t marks = gl->flags & GRID_LINE_PROMPT_MARKS;
  // Marks and their positions are copied out before the clear and put back on the line looked up
  // afresh afterwards.
  struct grid_line_marks where = grid_line_get_marks(gl);
  grid_view_clear(gd, 0, s->cy, sx, 1, bg);
  gl = grid_get_line(gd, gd->hsize + s->cy);
  gl->flags |= marks;
  grid_line_set_marks(gl, &where);

  // Output waiting for this row would be wiped anyway. It is dropped before the clear is queued,
  // since the other order would throw the clear away as well.
  screen_write_discard_line(screen_write_line(s, s->cy));
  struct screen_write_citem *ci = ctx->item;
  ci->x = 0;
  ci->used = sx;
  ci->type = CLEAR_CLEAR;
  ci->bg = bg;
  TAILQ_INSERT_TAIL(&screen_write_line(s, s->cy)->items, ci, entry);
  // With an item now waiting, the flag must no longer say that the queue is empty.
  ctx->flags &= ~SCREEN_WRITE_NOTHING_QUEUED;
  // The filled item now belongs to the row's queue, so ctx needs a fresh one; otherwise the next
  // write would alter the queued clear.
  ctx->item = screen_write_get_citem();
}

void screen_write_clearendofline(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  unsigned int sx = screen_size_x(s);

  // From column 0 this is a clear of the whole line, which also preserves the prompt marks.
  if (s->cx == 0) {
    screen_write_clearline(ctx, bg);
    return;
  }
  struct grid_line *gl = grid_get_line(gd, gd->hsize + s->cy);
  // Past the last column nothing is cleared, and the line keeps its wrapped flag because this test
  // comes before the flag is dropped.
  if (s->cx > sx - 1)
    return;
  // Nothing is left after the cursor, so the line no longer runs on into the next one. A shell
  // redraws its input line this way once the text reaches the last column; kept, the flag would
  // join that line to the program output under it when the pane is reflowed.
  gl->flags &= ~GRID_LINE_WRAPPED;
  // As for the whole line: cells past the used ones may still hold the background of a clear.
  if (COLOUR_DEFAULT(bg) && s->cx >= grid_line_drawn_width(gd, gd->hsize + s->cy, sx))
    return;

  // A wide character lying across the cursor column would otherwise lose just one of its halves.
  screen_write_split_wide(s, s->cx, s->cy);
  grid_view_clear(gd, s->cx, s->cy, sx - s->cx, 1, bg);
  struct screen_write_citem *ci = ctx->item;
  ci->x = s->cx;
  ci->used = sx - s->cx;
  ci->type = CLEAR_CLEAR;
  ci->bg = bg;
  // If the trim returns false, the item is emptied so that its range and colour do not carry over
  // into the next use of ctx->item.
  if (!screen_write_collect_trim(ctx, ci))
    memset(ci, 0, sizeof *ci);
}

// The cursor's own cell is included: at column 4, the five cells 0 to 4 are cleared.
void screen_write_clearstartofline(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);

  // From the last column, or past it, nothing would remain on the line, so the whole-line clear
  // takes over.
  if (s->cx >= sx - 1) {
    screen_write_clearline(ctx, bg);
    return;
  }
  // The cut is at the first column that is kept, one after the cursor.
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
  // This reads through ctx->wp, so callers must check that there is a pane first, as both do by
  // testing it on the left of their ||.
  struct options *oo = ctx->wp->options != nullptr ? ctx->wp->options : global_w_options;
  // With neither options tree present, the flag counts as on.
  if (oo == nullptr)
    return true;
  return screen_services.option_number(oo, name) != 0;
}

static bool screen_write_scroll_on_clear(struct screen_write_ctx *ctx) {
  return ctx->wp == nullptr || screen_write_pane_flag(ctx, "scroll-on-clear");
}

// In an obscured pane the visible parts of the rows are queued as clears instead of the command.
static void screen_write_clear_rows_obscured(struct screen_write_ctx *ctx, unsigned int first,
                                             unsigned int last, unsigned int bg) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  // Both first and last are included.
  for (unsigned int y = first; y <= last; y++) {
    // The item has a column range but no row, so the cursor is put on each row in turn before the
    // item is handed over, and returned at the end.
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

// Clears the screen without moving the cursor, in the grid first and then on the terminals.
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

  // The whole screen is cleared: what is queued goes, the scroll queued for the terminal too,
  // which sent after the clear would move its blank rows (and bring in one in its own colour).
  screen_write_discard_all(ctx);

  // The grid is already cleared by now; stopping here only leaves out the drawing.
  if (!screen_write_should_draw(ctx, 0, sy))
    return;
  // These row clears go into the queue, so they must come after the discard above, which would
  // remove them.
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED))
    screen_write_clear_rows_obscured(ctx, 0, sy - 1, bg);
  else
    screen_services.draw_on_clients(screen_services.draw_clear_whole_screen, &ttyctx);
}

void screen_write_clearendofscreen(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  struct grid *gd = s->grid;
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  struct tty_ctx ttyctx;

  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  ttyctx.bg = bg;

  // Only from the top left corner does this amount to clearing the whole screen, so only then may
  // it go through the history.
  if (s->cx == 0 && s->cy == 0 && (gd->flags & GRID_HISTORY) && screen_write_scroll_on_clear(ctx)) {
    grid_view_clear_history(gd, bg);
  } else {
    // When the cursor is past the last column its own row is left alone, and only the rows below
    // are cleared.
    if (s->cx <= sx - 1) {
      screen_write_split_wide(s, s->cx, s->cy);
      grid_view_clear(gd, s->cx, s->cy, sx - s->cx, 1, bg);
      // The row now ends at the cursor, so it cannot continue into the next one.
      grid_get_line(gd, gd->hsize + s->cy)->flags &= ~GRID_LINE_WRAPPED;
    }
    grid_view_clear(gd, 0, s->cy + 1, sx, sy - (s->cy + 1), bg);
  }

  // Rows below the cursor are wiped entirely, so their queued output is dropped. The cursor's row
  // keeps its queue, because text before the cursor must still be shown; the flush sends it ahead
  // of the clear command.
  for (unsigned int y = s->cy + 1; y < sy; y++)
    screen_write_discard_line(screen_write_line(s, y));
  screen_write_collect_flush(ctx, 0, "screen_write_clearendofscreen");

  if (!screen_write_should_draw(ctx, s->cy, sy - s->cy))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED))
    screen_write_clear_rows_obscured(ctx, s->cy, sy - 1, bg);
  else
    screen_services.draw_on_clients(screen_services.draw_clear_to_end, &ttyctx);
}

void screen_write_clearstartofscreen(struct screen_write_ctx *ctx, unsigned int bg) {
  struct screen *s = ctx->s;
  unsigned int sx = screen_size_x(s);
  struct tty_ctx ttyctx;

  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  ttyctx.bg = bg;

  // Rows above the cursor are cleared in full; on row 0 there are none.
  if (s->cy > 0)
    grid_view_clear(s->grid, 0, 0, sx, s->cy, bg);
  // Past the last column the whole row lies before the cursor. Otherwise the clear runs up to and
  // including the cursor's cell, so the split is at the column after it.
  if (s->cx > sx - 1)
    grid_view_clear(s->grid, 0, s->cy, sx, 1, bg);
  else {
    screen_write_split_wide(s, s->cx + 1, s->cy);
    grid_view_clear(s->grid, 0, s->cy, s->cx + 1, 1, bg);
  }

  // Only rows above the cursor lose their queue. Its own row may have text waiting to the right,
  // which the flush sends before the clear.
  for (unsigned int y = 0; y < s->cy; y++)
    screen_write_discard_line(screen_write_line(s, y));
  screen_write_collect_flush(ctx, 0, "screen_write_clearstartofscreen");

  if (!screen_write_should_draw(ctx, 0, s->cy + 1))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED))
    screen_write_clear_rows_obscured(ctx, 0, s->cy, bg);
  else
    screen_services.draw_on_clients(screen_services.draw_clear_to_start, &ttyctx);
}

// Acts on the stored history alone: nothing is queued or drawn here.
void screen_write_clearhistory(struct screen_write_ctx *ctx) {
  grid_clear_history(ctx->s->grid);
}

// ---- Other operations ----------------------------------------------------------------------

void screen_write_alignmenttest(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  struct grid_cell gc;
  struct tty_ctx ttyctx;

  // Works on a copy, since the default cell is shared and must not take on the letter.
  memcpy(&gc, &grid_default_cell, sizeof gc);
  utf8_set(&gc.data, 'E');
  for (unsigned int yy = 0; yy < screen_size_y(s); yy++) {
    for (unsigned int xx = 0; xx < screen_size_x(s); xx++)
      grid_view_set_cell(s->grid, xx, yy, &gc);
  }
  screen_write_place_cursor(ctx, 0, 0);
  // The scroll region becomes the full screen again, and it is set before the drawing context is
  // built.
  s->rupper = 0;
  s->rlower = screen_size_y(s) - 1;

  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 1);
  // Every row is drawn again: what is queued goes, the scroll queued for the terminal too, which
  // sent after the rows would move them.
  screen_write_discard_all(ctx);
  if (!screen_write_should_draw(ctx, 0, screen_size_y(s)))
    return;
  if (ctx->wp != nullptr && (ttyctx.flags & TTY_CTX_OBSCURED)) {
    for (unsigned int y = 0; y < screen_size_y(s); y++)
      screen_write_redraw_line(ctx, &ttyctx, y);
  } else {
    screen_services.draw_on_clients(screen_services.draw_alignment_test, &ttyctx);
  }
}

void screen_write_reset(struct screen_write_ctx *ctx) {
  struct screen *s = ctx->s;
  screen_reset_tabs(s);
  // This also flushes the queue and moves the cursor to the top left, provided the screen has at
  // least two rows.
  screen_write_scrollregion(ctx, 0, screen_size_y(s) - 1);

  // A plain assignment, so every mode not named here is switched off, origin mode included.
  s->mode = MODE_CURSOR | MODE_WRAP;
  if (global_options != nullptr &&
      screen_services.option_number(global_options, "extended-keys") == 2)
    s->mode |= MODE_KEYS_EXTENDED;

  screen_write_clearscreen(ctx, 8);
  screen_write_place_cursor(ctx, 0, 0);
}

// A screen without a pane has no option to consult and may always switch.
static bool screen_write_alternate_allowed(struct screen_write_ctx *ctx) {
  return ctx->wp == nullptr || screen_write_pane_flag(ctx, "alternate-screen");
}

static void screen_write_redraw_whole(struct screen_write_ctx *ctx) {
  struct tty_ctx ttyctx;
  screen_write_init_tty_ctx(ctx, &ttyctx, 1, 0);
  // Redrawing is left to the callback in the context; where none is set, nothing happens.
  if (ttyctx.redraw_cb != nullptr)
    ttyctx.redraw_cb(&ttyctx);
}

void screen_write_alternateon(struct screen_write_ctx *ctx, struct grid_cell *gc, int cursor) {
  if (!screen_write_alternate_allowed(ctx))
    return;
  // Queued output was written for the screen now showing, so it goes out before the grids are
  // exchanged.
  screen_write_collect_flush(ctx, 0, "screen_write_alternateon");
  // A false result means that no switch took place, so the redraw is skipped.
  if (!screen_alternate_on(ctx->s, gc, cursor))
    return;
  screen_write_redraw_whole(ctx);
}

void screen_write_alternateoff(struct screen_write_ctx *ctx, struct grid_cell *gc, int cursor) {
  if (!screen_write_alternate_allowed(ctx))
    return;
  // As when switching on, output meant for the screen being left is sent before the switch.
  screen_write_collect_flush(ctx, 0, "screen_write_alternateoff");
  if (!screen_alternate_off(ctx->s, gc, cursor))
    return;
  screen_write_redraw_whole(ctx);
}

void screen_write_fullredraw(struct screen_write_ctx *ctx) {
  // Flushing first keeps older queued output from landing on top of the fresh drawing.
  screen_write_collect_flush(ctx, 0, "screen_write_fullredraw");
  screen_write_redraw_whole(ctx);
}

void screen_write_mode_set(struct screen_write_ctx *ctx, int mode) {
  // The argument may combine several mode bits; those already set stay set. No terminal output is
  // produced here.
  ctx->s->mode |= mode;
  if (log_get_level() != 0)
    log_debug("%s: %s", "screen_write_mode_set", screen_mode_to_string(mode));
}

void screen_write_mode_clear(struct screen_write_ctx *ctx, int mode) {
  // Only the bits given are removed, and the other modes are kept.
  ctx->s->mode &= ~mode;
  if (log_get_level() != 0)
    log_debug("%s: %s", "screen_write_mode_clear", screen_mode_to_string(mode));
}

void screen_write_setselection(struct screen_write_ctx *ctx, const char *flags,
                               unsigned char *str, unsigned int len) {
  struct tty_ctx ttyctx;
  screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
  // The context keeps the caller's pointers without copying the data, so both must stay valid
  // until the draw call returns.
  ttyctx.ptr = str;
  ttyctx.ptr2 = flags;
  ttyctx.num = len;
  screen_services.draw_on_clients(screen_services.draw_set_selection, &ttyctx);
}

void screen_write_rawstring(struct screen_write_ctx *ctx, unsigned char *str, unsigned int len,
                            int allow_invisible_panes) {
  struct tty_ctx ttyctx;
  screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
  ttyctx.ptr = str;
  // The length travels with the pointer, so the bytes need no terminator and may include zeros.
  ttyctx.num = len;
  // The flag is added to those already set up, and only on request, so by default hidden panes get
  // no such exception.
  if (allow_invisible_panes)
    ttyctx.flags |= TTY_CTX_ALLOW_HIDDEN;
  screen_services.draw_on_clients(screen_services.draw_raw_bytes, &ttyctx);
}
