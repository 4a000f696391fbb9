// The drawing commands: each change the screen writer describes in a tty_ctx drawn on one
// client's terminal, with the terminal's own editing sequences where they give the right picture
// and a redraw of the affected lines otherwise; and the terminal-level requests made while
// drawing (synchronized output, clipboard, progress bar, title and path).
#include <event2/event.h>
#include <resolv.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/base/client_flags.h"
#include "helper/tty/client_record.h"
#include "helper/screen/screen.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_draw.h"
#include "helper/tty/tty_term.h"

// Gives an empty string rather than null, so the result can go straight to a %s in the log calls.
static const char *tty_cmd_name(struct tty *tty) {
  return tty->client != nullptr && tty->client->name != nullptr ? tty->client->name : "";
}

// An installed overlay_draw stands for an overlay on screen. Editing sequences move or erase
// whatever the terminal shows, the overlay included, so the commands test this before using them.
static int tty_cmd_has_overlay(struct tty *tty) {
  return tty->client != nullptr && tty->client->overlay_draw != nullptr;
}

// The bounds are inclusive, so the difference is one less than the number of rows. With sy 24,
// rows 0 to 12 count as large and rows 0 to 11 do not.
static int tty_large_region(struct tty *, const struct tty_ctx *ctx) {
  return ctx->orlower - ctx->orupper >= ctx->sy / 2;
}

// Insert, delete and line scrolling reach to the terminal's right edge, so they fit only a pane
// that starts in column 0 and covers every column. A view onto a larger window never qualifies.
static int tty_full_width(struct tty *tty, const struct tty_ctx *ctx) {
  if (ctx->flags & TTY_CTX_LARGER)
    return 0;
  return ctx->xoff == 0 && ctx->sx >= tty->sx;
}

static int tty_is_default_bg(int c) { return c == 8 || c == 9; }

// The style's defaults take precedence; the copy in the context is used when the style has none.
static const struct grid_cell *tty_ctx_defaults(const struct tty_ctx *ctx) {
  return ctx->style.defaults != nullptr ? ctx->style.defaults : &ctx->defaults;
}

// Colour-safe: the terminal fills with the background itself, or nothing needs a colour.
static int tty_colour_safe(struct tty *tty, const struct tty_ctx *ctx) {
  return tty_term_flag(tty->term, TTYC_BCE) ||
         (tty_is_default_bg((int)ctx->bg) && tty_is_default_bg(tty_ctx_defaults(ctx)->bg));
}

// Looks only at the pane's default background, not at ctx->bg as tty_colour_safe does. The line
// and scroll commands use this test.
static int tty_defaults_bg_safe(struct tty *tty, const struct tty_ctx *ctx) {
  return tty_term_flag(tty->term, TTYC_BCE) || tty_is_default_bg(tty_ctx_defaults(ctx)->bg);
}

// A scroll region or a pair of margins needs at least two rows or columns to work with.
static int tty_tiny(const struct tty_ctx *ctx) { return ctx->sx == 1 || ctx->sy == 1; }

// The fallback when the terminal cannot scroll the region itself. A large or obscured region goes
// to the redraw callback, while a small one is drawn here row by row, with both bounds included.
static void tty_redraw_region(struct tty *tty, const struct tty_ctx *ctx) {
  if (tty_large_region(tty, ctx) || (ctx->flags & TTY_CTX_OBSCURED)) {
    log_debug("%s: %s large region redraw", __func__, tty_cmd_name(tty));
    ctx->redraw_cb(ctx);
    return;
  }
  log_debug("%s: %s small region redraw (%u-%u)", __func__, tty_cmd_name(tty), ctx->orupper,
            ctx->orlower);
  for (unsigned int i = ctx->orupper; i <= ctx->orlower; i++)
    tty_draw_pane(tty, ctx, i);
}

// Cuts nx columns at px,py in the pane down to what the client sees. On success i is the number of
// source columns to skip, x and ry the place on the terminal and rx the visible width. When
// nothing is visible it returns 0 and leaves the outputs unset, so callers must test the result
// first.
int tty_clamp_line(struct tty *tty, const struct tty_ctx *ctx, unsigned int px, unsigned int py,
                   unsigned int nx, unsigned int *i, unsigned int *x, unsigned int *rx,
                   unsigned int *ry) {
  (void)tty;
  // rxoff and ryoff place the pane in the window and decide what is visible; xoff and yoff are
  // used for the position on the terminal.
  unsigned int xoff = ctx->rxoff + px;

  if (ctx->flags & TTY_CTX_LARGER) {
    if (xoff + nx <= ctx->wox || xoff >= ctx->wox + ctx->wsx)
      return 0;
    if (ctx->ryoff + py < ctx->woy || ctx->ryoff + py >= ctx->woy + ctx->wsy)
      return 0;
  } else {
    *i = 0;
    *x = ctx->xoff + px;
    *rx = nx;
    *ry = ctx->yoff + py;
    return 1;
  }
  *ry = ctx->yoff + py - ctx->woy;

  // Take a view with wox 10 and wsx 80, and equal xoff and rxoff. Columns 20 to 59 fit whole and
  // land at x 10. Columns 0 to 99 give i 10, x 0, rx 80. Columns 0 to 39 give i 10, x 0, rx 30.
  // Columns 50 to 109 give i 0, x 40, rx 40.
  if (xoff >= ctx->wox && xoff + nx <= ctx->wox + ctx->wsx) {
    *i = 0;
    *x = ctx->xoff + px - ctx->wox;
    *rx = nx;
  } else if (xoff < ctx->wox && xoff + nx > ctx->wox + ctx->wsx) {
    // Hidden on both sides: the part left of the view is what the source skips.
    *i = ctx->wox - xoff;
    *x = 0;
    *rx = ctx->wsx;
  } else if (xoff < ctx->wox) {
    *i = ctx->wox - xoff;
    *x = 0;
    *rx = nx - *i;
  } else {
    *i = 0;
    *x = ctx->xoff + px - ctx->wox;
    *rx = ctx->wsx - *x;
  }
  // The widths come from unsigned subtractions, so a wrong offset would show here as a huge value
  // rather than a negative one.
  if (*rx > nx)
    fatalx("%s: x too big, %u > %u", "tty_clamp_line", *rx, nx);
  return 1;
}

// Redraws row py of the pane from the screen's contents, leaving out the columns an overlay
// covers. The ranges are in terminal columns, so each start is turned back into a source column
// before drawing.
void tty_draw_pane(struct tty *tty, const struct tty_ctx *ctx, unsigned int py) {
  struct screen *s = ctx->s;
  unsigned int nx = ctx->sx, i, x, rx, ry;

  log_debug("%s: %s %u", __func__, tty_cmd_name(tty), py);

  if (ctx->flags & TTY_CTX_LARGER) {
    if (tty_clamp_line(tty, ctx, 0, py, nx, &i, &x, &rx, &ry)) {
      struct visible_ranges *r = tty_check_overlay_range(tty, x, ry, rx);
      for (unsigned int j = 0; j < r->used; j++) {
        struct visible_range *rr = &r->ranges[j];
        // With i 10 and x 0, a range starting at terminal column 5 is drawn from source column 15.
        if (rr->nx != 0)
          tty_draw_line(tty, s, i + rr->px - x, py, rr->nx, rr->px, ry, &ctx->style);
      }
    }
    return;
  }
  struct visible_ranges *r = tty_check_overlay_range(tty, ctx->xoff, ctx->yoff + py, nx);
  for (unsigned int j = 0; j < r->used; j++) {
    struct visible_range *rr = &r->ranges[j];
    // Here nothing is skipped on the left, so taking off the pane's offset is enough: with xoff
    // 40, terminal column 45 is source column 5.
    if (rr->nx != 0)
      tty_draw_line(tty, s, rr->px - ctx->xoff, py, rr->nx, rr->px, ctx->yoff + py, &ctx->style);
  }
}

// Takes terminal coordinates and tries the shortest sequence first, falling back to spaces. The
// current attributes decide the colour of the cleared cells, so the caller sets them beforehand.
void tty_clear_line(struct tty *tty, const struct grid_cell *defaults, unsigned int py,
                    unsigned int px, unsigned int nx, unsigned int bg) {
  log_debug("%s: %s, %u at %u,%u", __func__, tty_cmd_name(tty), nx, px, py);
  // A zero width must stop here, since px + nx - 1 below would wrap when px is also 0.
  if (nx == 0)
    return;

  // The erase sequences know nothing of overlays and rely on the terminal to fill with the right
  // background. If either is a problem, only written spaces give the right picture.
  if (!tty_cmd_has_overlay(tty) && !tty_fake_bce(tty, defaults, bg)) {
    if (px + nx >= tty->sx && tty_term_has(tty->term, TTYC_EL)) {
      tty_cursor(tty, px, py);
      tty_putcode(tty, TTYC_EL);
      return;
    }
    // EL1 erases from the start of the line up to and including the cursor, so the cursor goes on
    // the last cell to clear: ten columns from 0 put it at column 9.
    if (px == 0 && tty_term_has(tty->term, TTYC_EL1)) {
      tty_cursor(tty, px + nx - 1, py);
      tty_putcode(tty, TTYC_EL1);
      return;
    }
    if (tty_term_has(tty->term, TTYC_ECH)) {
      tty_cursor(tty, px, py);
      tty_putcode_i(tty, TTYC_ECH, (int)nx);
      return;
    }
  }

  struct visible_ranges *r = tty_check_overlay_range(tty, px, py, nx);
  for (unsigned int i = 0; i < r->used; i++) {
    struct visible_range *rr = &r->ranges[i];
    if (rr->nx != 0) {
      tty_cursor(tty, rr->px, py);
      tty_repeat_space(tty, rr->nx);
    }
  }
}

// The pane's coordinates become terminal coordinates in tty_clamp_line, and each range the overlay
// leaves free is cleared separately. The skip count i goes unused because blanks have no source
// text.
void tty_clear_pane_line(struct tty *tty, const struct tty_ctx *ctx, unsigned int py,
                         unsigned int px, unsigned int nx, unsigned int bg) {
  unsigned int i, x, rx, ry;
  log_debug("%s: %s, %u at %u,%u", __func__, tty_cmd_name(tty), nx, px, py);
  if (!tty_clamp_line(tty, ctx, px, py, nx, &i, &x, &rx, &ry))
    return;
  struct visible_ranges *r = tty_check_overlay_range(tty, x, ry, rx);
  for (unsigned int j = 0; j < r->used; j++) {
    struct visible_range *rr = &r->ranges[j];
    if (rr->nx != 0)
      tty_clear_line(tty, tty_ctx_defaults(ctx), ry, rr->px, rr->nx, bg);
  }
}

// The part of a pane's area (nx by ny at px,py in the pane) that the client's view of a larger
// window shows: where it goes on the terminal (x,y) and its size there (rx,ry). Which part is
// visible is worked out in the window's coordinates; the terminal's rows are those of the view
// shifted by the status lines above it, which only the placement takes.
static int tty_clamp_area(const struct tty_ctx *ctx, unsigned int px, unsigned int py,
                          unsigned int nx, unsigned int ny, unsigned int *x, unsigned int *y,
                          unsigned int *rx, unsigned int *ry) {
  if (!(ctx->flags & TTY_CTX_LARGER)) {
    *x = ctx->xoff + px;
    *y = ctx->yoff + py;
    *rx = nx;
    *ry = ny;
    return 1;
  }
  // Intersects the area with the view, using half-open ends. With rxoff 20, nx 100, wox 30 and wsx
  // 80, left is 20, first_x 30 and end_x the smaller of 120 and 110, so rx is 80.
  unsigned int left = ctx->rxoff + px, top = ctx->ryoff + py;
  unsigned int first_x = std::max(left, ctx->wox);
  unsigned int end_x = std::min(left + nx, ctx->wox + ctx->wsx);
  unsigned int first_y = std::max(top, ctx->woy);
  unsigned int end_y = std::min(top + ny, ctx->woy + ctx->wsy);
  // An area of zero width or height also ends here. In the branch above it passes through, and
  // tty_clear_pane_rows drops it.
  if (first_x >= end_x || first_y >= end_y)
    return 0;
  *x = first_x - ctx->wox + (ctx->xoff - ctx->rxoff);
  *y = first_y - ctx->woy + (ctx->yoff - ctx->ryoff);
  *rx = end_x - first_x;
  *ry = end_y - first_y;
  return 1;
}

// Clears ny whole rows from py, trying single sequences for the area before going line by line.
// The scrolling variants leave the terminal's region, and in one case its margins, set to the
// cleared area, so later commands must set their own.
void tty_clear_pane_rows(struct tty *tty, const struct tty_ctx *ctx, unsigned int py,
                         unsigned int ny, unsigned int nx, unsigned int bg) {
  unsigned int x, y, rx, ry;
  const struct grid_cell *defaults = tty_ctx_defaults(ctx);
  char tmp[64];

  if (!tty_clamp_area(ctx, 0, py, nx, ny, &x, &y, &rx, &ry))
    return;
  log_debug("%s: %s, %u,%u at %u,%u", "tty_clear_area", tty_cmd_name(tty), rx, ry, x, y);
  if (rx == 0 || ry == 0)
    return;

  if (!tty_cmd_has_overlay(tty) && !tty_fake_bce(tty, defaults, bg)) {
    // ED erases everything from the cursor to the end of the screen, so it fits only an area of
    // full width that reaches the last row.
    if (x == 0 && rx == tty->sx && y + ry == tty->sy && tty_term_has(tty->term, TTYC_ED)) {
      tty_cursor(tty, 0, y);
      tty_putcode(tty, TTYC_ED);
      return;
    }
    // DECFRA fills a rectangle with a character, here 32, the space. Its corners count from 1 and
    // are inclusive: y 2 with ry 3 gives rows 3 to 5.
    if (!tty_is_default_bg((int)bg) && (tty->term->flags & TERM_DECFRA)) {
      snprintf(tmp, sizeof tmp, "\033[32;%u;%u;%u;%u$x", y + 1, x + 1, y + ry, x + rx);
      tty_puts(tty, tmp);
      return;
    }
    // Scrolling a region by its full height pushes every row out and leaves blanks. Margins must
    // be off, or only part of the width would move.
    if (x == 0 && rx == tty->sx && ry > 2 && tty_term_has(tty->term, TTYC_CSR) &&
        tty_term_has(tty->term, TTYC_INDN)) {
      tty_set_region(tty, y, y + ry - 1);
      tty_margin_off(tty);
      tty_putcode_i(tty, TTYC_INDN, (int)ry);
      return;
    }
    // The same scroll for a narrower area, where left and right margins keep the columns beside it
    // still.
    if (rx > 2 && ry > 2 && tty_term_has(tty->term, TTYC_CSR) &&
        (tty->term->flags & TERM_DECSLRM) && tty_term_has(tty->term, TTYC_INDN)) {
      tty_set_region(tty, y, y + ry - 1);
      tty_set_margin(tty, x, x + rx - 1);
      tty_putcode_i(tty, TTYC_INDN, (int)ry);
      return;
    }
  }
  // The general case, where tty_clear_line deals with overlays and with colours the terminal
  // cannot fill.
  for (unsigned int yy = y; yy < y + ry; yy++)
    tty_clear_line(tty, defaults, yy, x, rx, bg);
}

// Works in signed numbers because the pane may begin left of the view, and then holds both edges
// between 0 and wsx. A pane at xoff 40 with sx 40 and wox 0 gives margins 40 and 79.
void tty_margin_to_pane(struct tty *tty, const struct tty_ctx *ctx) {
  int l = (int)ctx->xoff - (int)ctx->wox;
  int r = (int)ctx->xoff + (int)ctx->sx - 1 - (int)ctx->wox;
  if (l < 0)
    l = 0;
  if (l > (int)ctx->wsx)
    l = (int)ctx->wsx;
  if (r < 0)
    r = 0;
  if (r > (int)ctx->wsx)
    r = (int)ctx->wsx;
  tty_set_margin(tty, (unsigned int)l, (unsigned int)r);
}

// Sends code once with the count if the terminal has it, otherwise code1 n times. Callers make
// sure that at least one of the two exists.
void tty_put_repeated(struct tty *tty, int code, int code1, unsigned int n) {
  if (tty_term_has(tty->term, code)) {
    tty_putcode_i(tty, code, (int)n);
    return;
  }
  while (n-- > 0)
    tty_putcode(tty, code1);
}

// True when the next cell starts the row right below a line just filled, so the terminal's own
// wrap will bring the cursor there. On 80 columns that is tty->cx 80 and tty->cy 4 with the cell
// at column 0 of row 5. An unknown row is excluded because UINT_MAX + 1 would be 0 and match the
// top row; the region's last row is excluded because wrapping there scrolls.
static int tty_will_wrap(struct tty *tty, const struct tty_ctx *ctx, unsigned int cx,
                         unsigned int cy) {
  return (ctx->flags & TTY_CTX_WRAPPED) && ctx->xoff == 0 && ctx->sx >= tty->sx &&
         !(tty->term->flags & TERM_NOAM) && cx == 0 && tty->cy != UINT_MAX &&
         ctx->yoff + cy == tty->cy + 1 && tty->cx >= tty->sx && tty->cy != tty->rlower;
}

// Leaves the cursor alone when the coming character will wrap by itself, as an explicit move would
// take the place of the terminal's wrap.
void tty_cursor_pane_unless_wrap(struct tty *tty, const struct tty_ctx *ctx, unsigned int cx,
                                 unsigned int cy) {
  if (tty_will_wrap(tty, ctx, cx, cy)) {
    log_debug("%s: will wrap at %u,%u", __func__, tty->cx, tty->cy);
    return;
  }
  tty_cursor(tty, ctx->xoff + cx - ctx->wox, ctx->yoff + cy - ctx->woy);
}

static void tty_cursor_pane(struct tty *tty, const struct tty_ctx *ctx, unsigned int cx,
                            unsigned int cy) {
  tty_cursor(tty, ctx->xoff + cx - ctx->wox, ctx->yoff + cy - ctx->woy);
}

// Both rows are counted from the top of the pane and are inclusive.
static void tty_region_pane(struct tty *tty, const struct tty_ctx *ctx, unsigned int rupper,
                            unsigned int rlower) {
  tty_set_region(tty, ctx->yoff + rupper - ctx->woy, ctx->yoff + rlower - ctx->woy);
}

// ICH shifts the rest of the terminal line, so it is used only when the pane owns that line and no
// overlay lies on it. Otherwise the cursor's row is redrawn from the screen.
void tty_cmd_insertcharacter(struct tty *tty, const struct tty_ctx *ctx) {
  if (!tty_full_width(tty, ctx) || !tty_colour_safe(tty, ctx) ||
      (!tty_term_has(tty->term, TTYC_ICH) && !tty_term_has(tty->term, TTYC_ICH1)) ||
      tty_cmd_has_overlay(tty)) {
    tty_draw_pane(tty, ctx, ctx->ocy);
    return;
  }
  // Attributes come first, as the blanks that open up take the current background.
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_cursor_pane(tty, ctx, ctx->ocx, ctx->ocy);
  tty_put_repeated(tty, TTYC_ICH, TTYC_ICH1, ctx->num);
}

void tty_cmd_deletecharacter(struct tty *tty, const struct tty_ctx *ctx) {
  // The same conditions as for inserting: DCH pulls the rest of the line left and lets blanks in
  // at the right edge, which must belong to this pane.
  if (!tty_full_width(tty, ctx) || !tty_colour_safe(tty, ctx) ||
      (!tty_term_has(tty->term, TTYC_DCH) && !tty_term_has(tty->term, TTYC_DCH1)) ||
      tty_cmd_has_overlay(tty)) {
    tty_draw_pane(tty, ctx, ctx->ocy);
    return;
  }
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_cursor_pane(tty, ctx, ctx->ocx, ctx->ocy);
  tty_put_repeated(tty, TTYC_DCH, TTYC_DCH1, ctx->num);
}

// Needs no conditions of its own, since tty_clear_pane_line already handles clipping, overlays and
// colours.
void tty_cmd_clearcharacter(struct tty *tty, const struct tty_ctx *ctx) {
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_clear_pane_line(tty, ctx, ctx->ocy, ctx->ocx, ctx->num, ctx->bg);
}

void tty_cmd_insertline(struct tty *tty, const struct tty_ctx *ctx) {
  // IL1 is required even though IL is preferred when sending, so the repeated form is there to
  // fall back on.
  if (!tty_full_width(tty, ctx) || !tty_defaults_bg_safe(tty, ctx) ||
      !tty_term_has(tty->term, TTYC_CSR) || !tty_term_has(tty->term, TTYC_IL1) ||
      tty_tiny(ctx) || tty_cmd_has_overlay(tty)) {
    tty_redraw_region(tty, ctx);
    return;
  }
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  // The region keeps rows below orlower from moving. It is set before the cursor is placed,
  // because setting a region can itself move the terminal's cursor.
  tty_region_pane(tty, ctx, ctx->orupper, ctx->orlower);
  tty_margin_off(tty);
  tty_cursor_pane(tty, ctx, ctx->ocx, ctx->ocy);
  tty_put_repeated(tty, TTYC_IL, TTYC_IL1, ctx->num);
  // The cursor's place is treated as unknown after the insert, so the next move is sent as an
  // absolute one.
  tty->cx = tty->cy = UINT_MAX;
}

// Mirrors tty_cmd_insertline: rows below the cursor move up within the region and blanks enter at
// its bottom. Here too the cursor counts as unknown afterwards.
void tty_cmd_deleteline(struct tty *tty, const struct tty_ctx *ctx) {
  if (!tty_full_width(tty, ctx) || !tty_defaults_bg_safe(tty, ctx) ||
      !tty_term_has(tty->term, TTYC_CSR) || !tty_term_has(tty->term, TTYC_DL1) ||
      tty_tiny(ctx) || tty_cmd_has_overlay(tty)) {
    tty_redraw_region(tty, ctx);
    return;
  }
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_region_pane(tty, ctx, ctx->orupper, ctx->orlower);
  tty_margin_off(tty);
  tty_cursor_pane(tty, ctx, ctx->ocx, ctx->ocy);
  tty_put_repeated(tty, TTYC_DL, TTYC_DL1, ctx->num);
  tty->cx = tty->cy = UINT_MAX;
}

// Scrolling inside the pane needs the whole width, or margins around the pane.
static int tty_scroll_ok(struct tty *tty, const struct tty_ctx *ctx) {
  if (ctx->flags & TTY_CTX_LARGER)
    return 0;
  // A pane narrower than the terminal can still scroll by itself if the terminal supports left and
  // right margins.
  if (!tty_full_width(tty, ctx) && !(tty->term->flags & TERM_DECSLRM))
    return 0;
  if (!tty_defaults_bg_safe(tty, ctx))
    return 0;
  if (!tty_term_has(tty->term, TTYC_CSR))
    return 0;
  return !tty_tiny(ctx) && !tty_cmd_has_overlay(tty);
}

// Reverse index changes the picture only on the region's top row; anywhere else it just moves the
// cursor, so there is nothing to draw.
void tty_cmd_reverseindex(struct tty *tty, const struct tty_ctx *ctx) {
  if (ctx->ocy != ctx->orupper)
    return;
  if (!tty_scroll_ok(tty, ctx) ||
      (!tty_term_has(tty->term, TTYC_RI) && !tty_term_has(tty->term, TTYC_RIN))) {
    tty_redraw_region(tty, ctx);
    return;
  }
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_region_pane(tty, ctx, ctx->orupper, ctx->orlower);
  tty_margin_to_pane(tty, ctx);
  // RI scrolls only from the top row of the region, so the cursor must be there first.
  tty_cursor_pane(tty, ctx, ctx->ocx, ctx->orupper);
  if (tty_term_has(tty->term, TTYC_RI))
    tty_putcode(tty, TTYC_RI);
  else
    tty_putcode_i(tty, TTYC_RIN, 1);
}

// Moves the region's contents up by ctx->num rows. Region and margins are set first, so that the
// rows and columns around the pane stay as they are.
void tty_cmd_scrollup(struct tty *tty, const struct tty_ctx *ctx) {
  if (!tty_scroll_ok(tty, ctx)) {
    tty_redraw_region(tty, ctx);
    return;
  }
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_region_pane(tty, ctx, ctx->orupper, ctx->orlower);
  tty_margin_to_pane(tty, ctx);

  if (ctx->num != 1 && tty_term_has(tty->term, TTYC_INDN)) {
    // An unknown row is replaced by 0, so that UINT_MAX is never passed on as a position.
    tty_cursor(tty, 0, tty->cy == UINT_MAX ? 0 : tty->cy);
    tty_putcode_i(tty, TTYC_INDN, (int)ctx->num);
    return;
  }
  // A newline scrolls only when the cursor is on the region's bottom row and, where margins are in
  // use, between them. The right margin is inside the pane, while column 0 may belong to a
  // neighbour.
  if (tty->term->flags & TERM_DECSLRM)
    tty_cursor(tty, tty->rright, tty->rlower);
  else
    tty_cursor(tty, 0, tty->rlower);
  // Each newline at the bottom scrolls one row, so a count of 3 sends three.
  for (unsigned int i = 0; i < ctx->num; i++)
    tty_putc(tty, '\n');
}

// Prefers RIN, which takes the whole count, and otherwise repeats RI. The cursor stays on the top
// row, so every RI scrolls again.
void tty_cmd_scrolldown(struct tty *tty, const struct tty_ctx *ctx) {
  if (!tty_scroll_ok(tty, ctx) ||
      (!tty_term_has(tty->term, TTYC_RI) && !tty_term_has(tty->term, TTYC_RIN))) {
    tty_redraw_region(tty, ctx);
    return;
  }
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_region_pane(tty, ctx, ctx->orupper, ctx->orlower);
  tty_margin_to_pane(tty, ctx);
  tty_cursor_pane(tty, ctx, ctx->ocx, ctx->orupper);
  if (tty_term_has(tty->term, TTYC_RIN)) {
    tty_putcode_i(tty, TTYC_RIN, (int)ctx->num);
  } else {
    for (unsigned int i = 0; i < ctx->num; i++)
      tty_putcode(tty, TTYC_RI);
  }
}

void tty_cmd_clearendofscreen(struct tty *tty, const struct tty_ctx *ctx) {
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_region_pane(tty, ctx, 0, ctx->sy - 1);
  tty_margin_off(tty);
  // Whole rows below the cursor go first, then the rest of its own row. With sy 24, sx 80 and the
  // cursor at column 5 of row 10, that is 13 rows from row 11 and 75 columns from column 5. On the
  // last row the row count is 0 and the first call does nothing.
  tty_clear_pane_rows(tty, ctx, ctx->ocy + 1, ctx->sy - ctx->ocy - 1, ctx->sx, ctx->bg);
  tty_clear_pane_line(tty, ctx, ctx->ocy, ctx->ocx, ctx->sx - ctx->ocx, ctx->bg);
}

void tty_cmd_clearstartofscreen(struct tty *tty, const struct tty_ctx *ctx) {
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_region_pane(tty, ctx, 0, ctx->sy - 1);
  tty_margin_off(tty);
  // The rows above the cursor, then its own row up to and including the cursor, hence the + 1: at
  // column 5 six cells are cleared.
  tty_clear_pane_rows(tty, ctx, 0, ctx->ocy, ctx->sx, ctx->bg);
  tty_clear_pane_line(tty, ctx, ctx->ocy, 0, ctx->ocx + 1, ctx->bg);
}

// Clears every row of the pane in one call, so a pane that fills the terminal can be cleared with
// a single ED.
void tty_cmd_clearscreen(struct tty *tty, const struct tty_ctx *ctx) {
  tty_default_attributes(tty, ctx->bg, &ctx->style);
  tty_region_pane(tty, ctx, 0, ctx->sy - 1);
  tty_margin_off(tty);
  tty_clear_pane_rows(tty, ctx, 0, ctx->sy, ctx->sx, ctx->bg);
}

void tty_cmd_alignmenttest(struct tty *tty, const struct tty_ctx *ctx) {
  // The loop below writes every cell without asking for visible ranges, so a clipped view or an
  // overlay is left to the redraw callback.
  if ((ctx->flags & TTY_CTX_LARGER) || tty_cmd_has_overlay(tty)) {
    ctx->redraw_cb(ctx);
    return;
  }
  tty_attributes(tty, &grid_default_cell, &ctx->style);
  tty_region_pane(tty, ctx, 0, ctx->sy - 1);
  tty_margin_off(tty);
  for (unsigned int j = 0; j < ctx->sy; j++) {
    // Each row gets its own cursor move, so the fill does not depend on the terminal wrapping at
    // the pane's edge.
    tty_cursor_pane(tty, ctx, 0, j);
    for (unsigned int i = 0; i < ctx->sx; i++)
      tty_putc(tty, 'E');
  }
}

void tty_cmd_cell(struct tty *tty, const struct tty_ctx *ctx) {
  const struct grid_cell *gcp = ctx->cell;
  struct screen *s = ctx->s;
  // For a cell outside the view these unsigned results may wrap, but the test below returns before
  // they are used.
  unsigned int px = ctx->xoff + ctx->ocx - ctx->wox;
  unsigned int py = ctx->yoff + ctx->ocy - ctx->woy;

  if (ctx->flags & TTY_CTX_LARGER) {
    unsigned int x = ctx->rxoff + ctx->ocx, y = ctx->ryoff + ctx->ocy;
    if (x < ctx->wox || x >= ctx->wox + ctx->wsx || y < ctx->woy || y >= ctx->woy + ctx->wsy)
      return;
  }

  // Only an overlay can hide the cell: without one, its ranges are not asked for.
  if (tty->client != nullptr && tty->client->overlay_check != nullptr) {
    // A narrow cell is either visible or hidden, so one empty answer settles it.
    if (gcp->data.width <= 1) {
      if (tty_ranges_is_empty(tty_check_overlay_range(tty, px, py, 1)))
        return;
    } else {
      // A wide cell can be half covered: with width 2 and one visible column, vis is 1 and the
      // cell cannot be written whole.
      struct visible_ranges *r = tty_check_overlay_range(tty, px, py, gcp->data.width);
      unsigned int vis = 0;
      for (unsigned int i = 0; i < r->used; i++)
        vis += r->ranges[i].nx;
      if (vis < gcp->data.width) {
        // Only the part the overlay leaves is drawn, from the cell's own place in the screen (the
        // screen's cursor has moved on): half a wide character shows as a blank.
        for (unsigned int i = 0; i < r->used; i++) {
          struct visible_range *rr = &r->ranges[i];
          if (rr->nx != 0)
            tty_draw_line(tty, s, ctx->ocx + rr->px - px, ctx->ocy, rr->nx, rr->px, py,
                          &ctx->style);
        }
        return;
      }
    }
  }

  // The cell lies past the last column on the region's bottom row, so writing it makes the
  // terminal wrap and scroll. The region must then be the pane's own, or the wrong rows would
  // move.
  if (ctx->xoff + ctx->ocx - ctx->wox > tty->sx - 1 && ctx->xoff == 0 &&
      ctx->ocy == ctx->orlower && ctx->sx >= tty->sx)
    tty_region_pane(tty, ctx, ctx->orupper, ctx->orlower);
  tty_margin_off(tty);

  tty_cursor_pane_unless_wrap(tty, ctx, ctx->ocx, ctx->ocy);
  tty_cell(tty, ctx->cell, &ctx->style);
  // A terminal may or may not let a selector widen the cell it follows, so after such a cell
  // only its cursor column is in doubt: the next move is absolute. Its attributes, modes and
  // region are as they were, so nothing else is sent again.
  if (ctx->flags & TTY_CTX_COMBINED_WIDE)
    tty->cx = tty->cy = UINT_MAX;
}

// Draws ctx->num cells that share one set of attributes. The text holds one byte per column, which
// lets column offsets serve as byte offsets below.
void tty_cmd_cells(struct tty *tty, const struct tty_ctx *ctx) {
  unsigned int px = ctx->xoff + ctx->ocx - ctx->wox;
  unsigned int py = ctx->yoff + ctx->ocy - ctx->woy;

  if (ctx->flags & TTY_CTX_LARGER) {
    unsigned int x = ctx->rxoff + ctx->ocx, y = ctx->ryoff + ctx->ocy;
    if (x + ctx->num <= ctx->wox || x >= ctx->wox + ctx->wsx || y < ctx->woy ||
        y >= ctx->woy + ctx->wsy)
      return;
    // A run cut by the edge of the view is drawn from the screen instead. If the terminal was
    // expected to wrap into it, the whole pane is redrawn, otherwise just the row.
    if (x < ctx->wox || x + ctx->num > ctx->wox + ctx->wsx) {
      if (tty_will_wrap(tty, ctx, ctx->ocx, ctx->ocy))
        ctx->redraw_cb(ctx);
      else
        tty_draw_pane(tty, ctx, ctx->ocy);
      return;
    }
  }

  tty_margin_off(tty);
  tty_cursor_pane_unless_wrap(tty, ctx, ctx->ocx, ctx->ocy);
  tty_attributes(tty, ctx->cell, &ctx->style);

  const auto *cp = static_cast<const char *>(ctx->ptr);
  struct visible_ranges *r = tty_check_overlay_range(tty, px, py, ctx->num);
  for (unsigned int i = 0; i < r->used; i++) {
    struct visible_range *rr = &r->ranges[i];
    if (rr->nx == 0)
      continue;
    // Turned back into a pane column, because the cursor helper adds the pane's offset again.
    unsigned int cx = rr->px - ctx->xoff + ctx->wox;
    tty_cursor_pane_unless_wrap(tty, ctx, cx, ctx->ocy);
    // If the run starts at terminal column 10 and the next visible range at 15, the first five
    // bytes are skipped.
    tty_putn(tty, cp + (rr->px - px), rr->nx, rr->nx);
  }
}

// Redraws ctx->num columns of one row from the cursor column on. The source column adds up the
// start, the part hidden left of the view and the range's offset: ocx 4 with i 6 begins at column
// 10.
void tty_cmd_redrawline(struct tty *tty, const struct tty_ctx *ctx) {
  unsigned int i, x, rx, ry;
  if (!tty_clamp_line(tty, ctx, ctx->ocx, ctx->ocy, ctx->num, &i, &x, &rx, &ry))
    return;
  struct visible_ranges *r = tty_check_overlay_range(tty, x, ry, rx);
  for (unsigned int j = 0; j < r->used; j++) {
    struct visible_range *rr = &r->ranges[j];
    if (rr->nx != 0)
      tty_draw_line(tty, ctx->s, i + ctx->ocx + (rr->px - x), ctx->ocy, rr->nx, rr->px, ry,
                    &ctx->style);
  }
}

// ptr2 carries the name of the selection, ptr the data and num its length in bytes.
void tty_cmd_setselection(struct tty *tty, const struct tty_ctx *ctx) {
  tty_set_selection_tty(tty, static_cast<const char *>(ctx->ptr2),
                        static_cast<const char *>(ctx->ptr), ctx->num);
}

void tty_cmd_rawstring(struct tty *tty, const struct tty_ctx *ctx) {
  // Set before the bytes are queued, so that the string is already exempt from the ordinary
  // discard when it is added.
  tty->flags |= TTYF_NO_DISCARD;
  tty_add_output(tty, ctx->ptr, ctx->num);
  // A raw string may move the cursor or change attributes unseen, so the remembered state can no
  // longer be relied on.
  tty_invalidate(tty);
}

void tty_cmd_syncstart(struct tty *tty, const struct tty_ctx *ctx) {
  // An explicit request always starts synchronized output; without one, a pane's drawing starts it
  // only when an overlay is present.
  if (ctx->flags & TTY_CTX_SYNC) {
    tty_sync_start(tty);
  } else if (ctx->flags & TTY_CTX_NO_PANE) {
    // Nothing: no pane is drawn.
  } else if (tty_cmd_has_overlay(tty)) {
    tty_sync_start(tty);
  }
}

// The flag makes repeated starts harmless: only the first sends anything, and a single end closes
// it. It is set even on terminals without the capability, so the pairing stays the same for all.
void tty_sync_start(struct tty *tty) {
  if (tty->flags & (TTYF_BLOCKED | TTYF_SYNCING))
    return;
  tty->flags |= TTYF_SYNCING;
  if (tty_term_has(tty->term, TTYC_SYNC)) {
    log_debug("%s sync start", tty_cmd_name(tty));
    tty_putcode_i(tty, TTYC_SYNC, 1);
  }
}

void tty_sync_end(struct tty *tty) {
  // While the terminal is blocked the flag stays set, so the end can still be sent by a later
  // call.
  if ((tty->flags & TTYF_BLOCKED) || !(tty->flags & TTYF_SYNCING))
    return;
  tty->flags &= ~TTYF_SYNCING;
  if (tty_term_has(tty->term, TTYC_SYNC)) {
    log_debug("%s sync end", tty_cmd_name(tty));
    tty_putcode_i(tty, TTYC_SYNC, 2);
  }
}

void tty_set_selection_tty(struct tty *tty, const char *clip, const char *buf, size_t len) {
  if (!(tty->flags & TTYF_STARTED) || !tty_term_has(tty->term, TTYC_MS))
    return;
  // Base64 gives four characters for every three bytes begun, plus a terminator: 5 bytes need 4 *
  // 2 + 1 = 9.
  size_t size = 4 * ((len + 2) / 3) + 1;
  char *encoded = static_cast<char *>(xmalloc(size));
  if (b64_ntop(reinterpret_cast<const unsigned char *>(buf), len, encoded, size) == -1) {
    free(encoded);
    return;
  }
  // Exempts the selection from the ordinary discard, since one with a piece missing would be
  // useless.
  tty->flags |= TTYF_NO_DISCARD;
  if (clip != nullptr)
    tty_putcode_ss(tty, TTYC_MS, clip, encoded);
  free(encoded);
}

// The popup and pane parsers name the client; the selection goes to its terminal.
void tty_set_selection(struct client *c, const char *flags, const char *buf, size_t len) {
  // A client whose terminal record has no term loaded cannot take a selection, and the request is
  // dropped.
  if (c == nullptr || c->tty.term == nullptr)
    return;
  tty_set_selection_tty(&c->tty, flags, buf, len);
}

// Restarts the five-second timer by removing it before adding it again. A timer that was never set
// up is left alone.
static void tty_clipboard_arm(struct tty *tty) {
  struct timeval tv = {5, 0};
  if (event_initialized(&tty->clipboard_timer)) {
    evtimer_del(&tty->clipboard_timer);
    evtimer_add(&tty->clipboard_timer, &tv);
  }
}

void tty_clipboard_query(struct tty *tty) {
  // Only one query is outstanding at a time; further ones are ignored while the wait flag is set.
  if (!(tty->flags & TTYF_STARTED) || (tty->flags & TTYF_CLIPBOARD_WAIT))
    return;
  // A question mark in place of the data asks the terminal for its clipboard instead of setting
  // it.
  tty_putcode_ss(tty, TTYC_MS, "", "?");
  tty->flags |= TTYF_CLIPBOARD_WAIT;
  tty_clipboard_arm(tty);
}

// Negative values are ignored, so they never reach the sequence as parameters.
void tty_set_progress_bar(struct tty *tty, int state, int value) {
  if (!tty_term_has(tty->term, TTYC_SPB) || state < 0 || value < 0)
    return;
  tty_putcode_ii(tty, TTYC_SPB, state, value);
}

void tty_set_title(struct tty *tty, const char *title) {
  // Both the opening and the closing sequence must exist, as without the closing one the terminal
  // would take later output as part of the title.
  if (!tty_term_has(tty->term, TTYC_TSL) || !tty_term_has(tty->term, TTYC_FSL))
    return;
  tty_putcode(tty, TTYC_TSL);
  tty_puts(tty, title);
  tty_putcode(tty, TTYC_FSL);
}

// Works like tty_set_title, with SWD as the opening sequence and the same FSL to close it.
void tty_set_path(struct tty *tty, const char *path) {
  if (!tty_term_has(tty->term, TTYC_SWD) || !tty_term_has(tty->term, TTYC_FSL))
    return;
  tty_putcode(tty, TTYC_SWD);
  tty_puts(tty, path);
  tty_putcode(tty, TTYC_FSL);
}
