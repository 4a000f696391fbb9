// One cell at a time: a character written at the cursor, joined to the cell before it, or over
// what remains of wide characters under it.
#include "helper/screen/screen_write.h"

#include <cstring>

#include "helper/base/colour.h"
#include "helper/base/log.h"
#include "helper/screen/screen_write_internal.h"
#include "helper/screen/screen_services.h"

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
      screen_services.draw_on_clients(screen_services.draw_one_cell, &ttyctx);
  }
  screen_write_place_cursor(ctx, (int)(became_wide ? cx + 1 : cx), -1);
  return 1;
}

// Whether a variation selector widens the cell it joins, asked for by every run of text that
// holds one.
bool screen_write_selector_always_wide(void) {
  static struct options_number_cache cache;
  return global_options == nullptr ||
         screen_options_number_cached(&cache, global_options, "variation-selector-always-wide") !=
             0;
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
      screen_services.draw_on_clients(screen_services.draw_insert_characters, &ttyctx);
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
  screen_services.draw_on_clients(screen_services.draw_one_cell, &ttyctx);
}
