/*
 * Turns cells and cursor moves into terminal output while keeping a model of the terminal: its
 * cursor, scroll region, margins and the attributes last sent. tty_draw_line walks one row of a
 * grid, gathers cells that look alike into runs, and for each run sets attributes, moves the
 * cursor and writes text or clears blanks. The lower methods compare a request with the model in
 * struct tty and skip what already holds. A cursor position of UINT_MAX means unknown and makes
 * the next move absolute, so whatever writes to the terminal must keep the model in step.
 */
#include "helper/tty/tty_draw.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "helper/base/colour.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/base/client_flags.h"
#include "helper/tty/client_record.h"
#include "helper/screen/hyperlinks.h"
#include "helper/screen/screen.h"
#include "helper/screen/records.h"
#include "helper/format/style.h"
#include "helper/tty/tty_acs.h"
#include "helper/tty/tty_services.h"
#include "helper/tty/tty_term.h"

// Cursor movement.

void tty_cursor(struct tty *tty, unsigned int cx, unsigned int cy) {
  // Picks a short sequence for the move, using the tracked position, and falls back to CUP when
  // nothing shorter fits. Every path that writes ends at the out label, which records the new
  // position. A blocked tty leaves the position as it was.
  struct tty_term *term = tty->term;
  unsigned int thisx, thisy;
  int change;

  if (tty->flags & TTYF_BLOCKED)
    return;

  thisx = tty->cx;
  thisy = tty->cy;

  // At the pending-wrap position the terminal has not moved yet: nothing to do.
  if (cx == thisx && cy == thisy && cx == tty->sx)
    return;

  // A target past the last column is clamped to it: with sx 80, column 80 becomes 79. The
  // pending-wrap position can therefore only be reached by writing text.
  if (cx > tty->sx - 1) {
    log_debug("%s: x too big %u > %u", __func__, cx, tty->sx - 1);
    cx = tty->sx - 1;
  }

  if (cx == thisx && cy == thisy)
    return;

  // Currently at the very end of the line: use absolute movement.
  if (thisx > tty->sx - 1)
    goto absolute;

  // The relative moves below start from thisx and thisy, so they are reached only when the column
  // is inside the line. An unknown column of UINT_MAX has already gone to absolute.
  if (cx == 0 && cy == 0 && tty_term_has(term, TTYC_HOME)) {
    tty_putcode(tty, TTYC_HOME);
    goto out;
  }

  // A line feed on the lower edge of the region would scroll it, so that row is excluded. With
  // margins in use a carriage return may stop at the left margin, so column 0 is only reached this
  // way when the margin is 0.
  if (cx == 0 && cy == thisy + 1 && thisy != tty->rlower &&
      (!(term->flags & TERM_DECSLRM) || tty->rleft == 0)) {
    tty_putc(tty, '\r');
    tty_putc(tty, '\n');
    goto out;
  }

  if (cy == thisy) {
    if (cx == 0 && (!(term->flags & TERM_DECSLRM) || tty->rleft == 0)) {
      tty_putc(tty, '\r');
      goto out;
    }
    if (cx == thisx - 1 && tty_term_has(term, TTYC_CUB1)) {
      tty_putcode(tty, TTYC_CUB1);
      goto out;
    }
    if (cx == thisx + 1 && tty_term_has(term, TTYC_CUF1)) {
      tty_putcode(tty, TTYC_CUF1);
      goto out;
    }
    // Positive means left, negative means right. HPA is taken when the distance is greater than
    // the target column: from 50 to 10 the distance 40 exceeds 10, while from 50 to 45 the
    // distance 5 does not and CUB is tried.
    change = (int)thisx - (int)cx;
    if ((unsigned int)abs(change) > cx && tty_term_has(term, TTYC_HPA)) {
      tty_putcode_i(tty, TTYC_HPA, (int)cx);
      goto out;
    } else if (change > 0 && tty_term_has(term, TTYC_CUB) && !(term->flags & TERM_DECSLRM)) {
      // Two columns to the left go out as two CUB1 codes instead of one CUB with a parameter.
      if (change == 2 && tty_term_has(term, TTYC_CUB1)) {
        tty_putcode(tty, TTYC_CUB1);
        tty_putcode(tty, TTYC_CUB1);
        goto out;
      }
      tty_putcode_i(tty, TTYC_CUB, change);
      goto out;
    } else if (change < 0 && tty_term_has(term, TTYC_CUF) && !(term->flags & TERM_DECSLRM)) {
      tty_putcode_i(tty, TTYC_CUF, -change);
      goto out;
    }
  } else if (cx == thisx) {
    // The single steps are not used across the edge of the scroll region, where the terminal would
    // stop or scroll instead of moving on.
    if (thisy != tty->rupper && cy == thisy - 1 && tty_term_has(term, TTYC_CUU1)) {
      tty_putcode(tty, TTYC_CUU1);
      goto out;
    }
    if (thisy != tty->rlower && cy == thisy + 1 && tty_term_has(term, TTYC_CUD1)) {
      tty_putcode(tty, TTYC_CUD1);
      goto out;
    }
    // Positive means up, negative means down. A long move, such as row 20 to row 5 where 15
    // exceeds 5, uses VPA; if the terminal has no VPA the code falls through to CUP.
    change = (int)thisy - (int)cy;
    if ((unsigned int)abs(change) > cy || (change < 0 && cy - change > tty->rlower) ||
        (change > 0 && cy - change < tty->rupper)) {
      if (tty_term_has(term, TTYC_VPA)) {
        tty_putcode_i(tty, TTYC_VPA, (int)cy);
        goto out;
      }
    } else if (change > 0 && tty_term_has(term, TTYC_CUU)) {
      tty_putcode_i(tty, TTYC_CUU, change);
      goto out;
    } else if (change < 0 && tty_term_has(term, TTYC_CUD)) {
      tty_putcode_i(tty, TTYC_CUD, -change);
      goto out;
    }
  }

absolute:
  tty_putcode_ii(tty, TTYC_CUP, (int)cy, (int)cx);
out:
  tty->cx = cx;
  tty->cy = cy;
}

// Sets the scroll region if it differs from the tracked one. On a terminal without CSR the tracked
// region stays unchanged, so tty_cursor keeps working with the limits that really apply.
void tty_set_region(struct tty *tty, unsigned int rupper, unsigned int rlower) {
  if (tty->rlower == rlower && tty->rupper == rupper)
    return;
  if (!tty_term_has(tty->term, TTYC_CSR))
    return;
  tty->rupper = rupper;
  tty->rlower = rlower;

  // Some terminals do not reset the cursor to 0,0 on the scroll region change when the cursor
  // sits at the pending-wrap position; move it off first.
  if (tty->cx >= tty->sx) {
    // An unknown position also passes the test above. Its row cannot be reused, so the cursor goes
    // to the top left instead.
    if (tty->cy == UINT_MAX)
      tty_cursor(tty, 0, 0);
    else
      tty_cursor(tty, 0, tty->cy);
  }
  tty_putcode_ii(tty, TTYC_CSR, (int)tty->rupper, (int)tty->rlower);
  // Setting the region moves the cursor on the terminal, so the tracked position is dropped and
  // the next tty_cursor sends an absolute move.
  tty->cx = tty->cy = UINT_MAX;
}

void tty_region_off(struct tty *tty) { tty_set_region(tty, 0, tty->sy - 1); }

// Does nothing on a terminal without left and right margins. The current scroll region is sent
// again before the margins, and the cursor is unknown afterwards, as it is after a region change.
void tty_set_margin(struct tty *tty, unsigned int rleft, unsigned int rright) {
  if (!(tty->term->flags & TERM_DECSLRM))
    return;
  if (tty->rleft == rleft && tty->rright == rright)
    return;
  tty_putcode_ii(tty, TTYC_CSR, (int)tty->rupper, (int)tty->rlower);
  tty->rleft = rleft;
  tty->rright = rright;
  // The full width is expressed by clearing the margins, not by setting them to the two edges.
  if (rleft == 0 && rright == tty->sx - 1)
    tty_putcode(tty, TTYC_CLMG);
  else
    tty_putcode_ii(tty, TTYC_CMG, (int)rleft, (int)rright);
  tty->cx = tty->cy = UINT_MAX;
}

void tty_margin_off(struct tty *tty) { tty_set_margin(tty, 0, tty->sx - 1); }

// Characters.

static int tty_at_bottom_right(struct tty *tty) {
  return tty->cx == tty->sx - 1 && tty->cy == tty->sy - 1;
}

// Writes one byte and moves the tracked cursor for printable bytes only. After a control byte such
// as a carriage return the caller must correct the position itself, as tty_cursor does.
void tty_putc(struct tty *tty, unsigned char ch) {
  if ((tty->term->flags & TERM_NOAM) && ch >= 0x20 && ch != 0x7f && tty->cy == tty->sy - 1 &&
      tty->cx + 1 >= tty->sx)
    return;

  const char *acs;
  // While the charset attribute is on, a byte stands for a line-drawing character and is replaced
  // by the string the terminal needs, if there is one.
  if ((tty->cell.attr & GRID_ATTR_CHARSET) && (acs = tty_acs_get(tty, ch)) != nullptr)
    tty_add_output(tty, acs, strlen(acs));
  else
    tty_add_output(tty, &ch, 1);

  if (ch >= 0x20 && ch != 0x7f) {
    // The cursor was waiting past the last column, so this character wrapped and now occupies
    // column 0. With sx 80, the 80th character leaves cx at 80 and the next one sets it to 1. On
    // the lower edge of the region the terminal scrolls, so the row number stays.
    if (tty->cx >= tty->sx) {
      tty->cx = 1;
      if (tty->cy != tty->rlower)
        tty->cy++;
      // On a terminal without automatic margins the cursor must be moved by hand.
      if (tty->term->flags & TERM_NOAM)
        tty_putcode_ii(tty, TTYC_CUP, (int)tty->cy, (int)tty->cx);
    } else {
      tty->cx++;
    }
  }
}

// On a terminal without automatic margins nothing may be written into the bottom-right cell.
static size_t tty_noam_cut(struct tty *tty, size_t len) {
  // Returns how much of len may be written, counting one column for each unit. With sx 80 on the
  // last row, cx 75 and len 10, the result is 4, which fills columns 75 to 78 and leaves 79 alone.
  if ((tty->term->flags & TERM_NOAM) && tty->cy == tty->sy - 1 && tty->cx + len >= tty->sx) {
    if (tty->cx >= tty->sx - 1)
      return 0;
    return tty->sx - 1 - tty->cx;
  }
  return len;
}

// Moves the tracked cursor by width columns, allowing for one wrap. With sx 80, going from 75 by 5
// gives the pending-wrap position 80, and going from 78 by 5 gives column 3 of the next row.
static void tty_advance(struct tty *tty, unsigned int width) {
  unsigned int end = tty->cx + width;
  if (end <= tty->sx) {
    tty->cx = end;
    return;
  }
  unsigned int over = end - tty->sx;
  // This holds only if cx was already greater than sx, where the position could not be relied on,
  // so it becomes unknown.
  if (over > width) {
    tty->cx = tty->cy = UINT_MAX;
    return;
  }
  tty->cx = over;
  tty->cy++;
}

// Here len counts bytes and width counts columns, which differ for UTF-8 text. The caller supplies
// the width because the bytes are not examined.
void tty_putn(struct tty *tty, const void *buf, size_t len, unsigned int width) {
  // With an unknown position there is nothing to cut or advance: the bytes go out whole and the
  // position stays unknown.
  if (tty->cx == UINT_MAX) {
    tty_add_output(tty, buf, len);
    return;
  }
  size_t n = tty_noam_cut(tty, len);
  if (n != len) {
    len = n;
    width = (unsigned int)n;
  }
  tty_add_output(tty, buf, len);
  tty_advance(tty, width);
}

// Writes n spaces in blocks of up to 500 from a buffer filled on first use: 1200 becomes 500, 500
// and 200. The cut and the advance are done for each block, because each one starts at a new
// position.
void tty_repeat_space(struct tty *tty, unsigned int n) {
  static char spaces[500];
  if (spaces[0] != ' ')
    memset(spaces, ' ', sizeof spaces);
  while (n > 0) {
    unsigned int now = n > sizeof spaces ? (unsigned int)sizeof spaces : n;
    n -= now;
    size_t cut = tty->cx == UINT_MAX ? now : tty_noam_cut(tty, now);
    tty_add_output(tty, spaces, cut);
    if (tty->cx != UINT_MAX)
      tty_advance(tty, (unsigned int)cut);
  }
}

// Colours.

static int tty_theme_colour(struct tty *tty, int c) {
  // The value -1 has all its bits set and would pass the flag test, so it is checked first and
  // returned unchanged.
  if (c == -1 || !(c & COLOUR_FLAG_THEME))
    return c;
  int idx = c & 0xffffff;
  struct client *cl = tty->client;
  // Falls back to the default colour 8 without a client, for an index above 9, or when the entry
  // is itself a theme colour. The result is therefore never another theme colour.
  if (cl == nullptr || idx > 9 || (cl->theme_colours[idx] & COLOUR_FLAG_THEME))
    return 8;
  return cl->theme_colours[idx];
}

// Both 8 and 9 count as the default here, but tty_attributes replaces only 8 by the pane's own
// default.
static int tty_is_default(int c) { return c == 8 || c == 9; }

// A palette holds only the eight colours, their bright forms and the 256: any other colour, such
// as the default or an RGB one that most cells carry, is answered here without the look-up.
static inline int tty_palette_colour(struct colour_palette *palette, int c) {
  if (c >= 8 && !(c >= 90 && c <= 97) && !(c & COLOUR_FLAG_256))
    return -1;
  return colour_palette_get(palette, c);
}

// Reduces the foreground to what the terminal can show, in a fixed order: palette, theme, RGB, 256
// colours, bright colours. Each step may produce a value that a later one still has to reduce.
static void tty_check_fg(struct tty *tty, struct colour_palette *palette, struct grid_cell *gc) {
  int c;
  unsigned char r, g, b;
  unsigned int colours;

  if (!(gc->flags & GRID_FLAG_NOPALETTE)) {
    c = gc->fg;
    // Bold text in one of the eight colours looks up the bright palette entry, so 1 is looked up
    // as 91. If the palette has no such entry, the cell keeps 1.
    if (c < 8 && (gc->attr & GRID_ATTR_BRIGHT) && !tty_term_has(tty->term, TTYC_NOBR))
      c += 90;
    if ((c = tty_palette_colour(palette, c)) != -1)
      gc->fg = c;
  }
  gc->fg = tty_theme_colour(tty, gc->fg);

  if (gc->fg & COLOUR_FLAG_RGB) {
    if (tty->term->flags & TERM_RGBCOLOURS)
      return;
    colour_split_rgb(gc->fg, &r, &g, &b);
    // There is no return here: the colour found goes on to the tests below, which reduce it
    // further on a terminal with fewer than 256 colours.
    gc->fg = colour_find_rgb(r, g, b);
  }

  if (tty->term->flags & TERM_256COLOURS)
    colours = 256;
  else
    colours = (unsigned int)tty_term_number(tty->term, TTYC_COLORS);

  if (gc->fg & COLOUR_FLAG_256) {
    if (colours < 256) {
      gc->fg = colour_256to16(gc->fg);
      // Bit 8 marks the bright half of the sixteen colours. With 16 colours available, 12 becomes
      // 4 and then 94; with 8 it stays 4.
      if (gc->fg & 8) {
        gc->fg &= 7;
        if (colours >= 16)
          gc->fg += 90;
        else {
          // Without bright colours, bright white and black map to whatever stays visible on
          // the background.
          if (gc->fg == 7)
            gc->fg = gc->bg == 7 ? 0 : 7;
          else if (gc->fg == 0)
            gc->fg = gc->bg == 0 ? 7 : 0;
        }
      }
    }
    return;
  }

  // With fewer than 16 colours a bright foreground is shown as the plain colour with the bright
  // attribute: 93 becomes 3 plus GRID_ATTR_BRIGHT. This is why tty_attributes must call this
  // method before it compares attributes.
  if (gc->fg >= 90 && gc->fg <= 97 && colours < 16) {
    gc->fg -= 90;
    gc->attr |= GRID_ATTR_BRIGHT;
  }
}

// Follows the same steps as tty_check_fg but does not touch the attributes. With fewer than 16
// colours 93 simply becomes 3, since the bright attribute would alter the text and not the
// background.
static void tty_check_bg(struct tty *tty, struct colour_palette *palette, struct grid_cell *gc) {
  int c;
  unsigned char r, g, b;
  unsigned int colours;

  if (!(gc->flags & GRID_FLAG_NOPALETTE)) {
    if ((c = tty_palette_colour(palette, gc->bg)) != -1)
      gc->bg = c;
  }
  gc->bg = tty_theme_colour(tty, gc->bg);

  if (gc->bg & COLOUR_FLAG_RGB) {
    if (tty->term->flags & TERM_RGBCOLOURS)
      return;
    colour_split_rgb(gc->bg, &r, &g, &b);
    gc->bg = colour_find_rgb(r, g, b);
  }

  if (tty->term->flags & TERM_256COLOURS)
    colours = 256;
  else
    colours = (unsigned int)tty_term_number(tty->term, TTYC_COLORS);

  if (gc->bg & COLOUR_FLAG_256) {
    if (colours < 256) {
      gc->bg = colour_256to16(gc->bg);
      if (gc->bg & 8) {
        gc->bg &= 7;
        if (colours >= 16)
          gc->bg += 90;
      }
    }
    return;
  }

  if (gc->bg >= 90 && gc->bg <= 97 && colours < 16)
    gc->bg -= 90;
}

static void tty_check_us(struct tty *tty, struct colour_palette *palette, struct grid_cell *gc) {
  int c;
  if (!(gc->flags & GRID_FLAG_NOPALETTE)) {
    if ((c = tty_palette_colour(palette, gc->us)) != -1)
      gc->us = c;
  }
  gc->us = tty_theme_colour(tty, gc->us);
  if (!tty_term_has(tty->term, TTYC_SETULC)) {
    // RGB is the form that lets tty_colours_us fall back to SETAL. A colour with no RGB form
    // becomes the default 8.
    if ((c = colour_force_rgb(gc->us)) == -1)
      gc->us = 8;
    else
      gc->us = c;
  }
}

static void tty_put_wide_colour(struct tty *tty, int c, bool fg) {
  if (c & COLOUR_FLAG_256) {
    tty_putcode_i(tty, fg ? TTYC_SETAF : TTYC_SETAB, c & 0xff);
  } else if (c & COLOUR_FLAG_RGB) {
    unsigned char r, g, b;
    colour_split_rgb(c & 0xffffff, &r, &g, &b);
    tty_putcode_iii(tty, fg ? TTYC_SETRGBF : TTYC_SETRGBB, r, g, b);
  }
}

// Must run before the background and underline colours are compared, because the reset below
// clears those too. tty_colours keeps this order, so they are sent again afterwards.
static void tty_colours_fg(struct tty *tty, const struct grid_cell *gc) {
  struct grid_cell *tc = &tty->cell;
  char s[32];

  // A bright colour cannot be reset to a normal one without a reset.
  if (!(gc->fg >= 90 && gc->fg <= 97) && (tc->fg >= 90 && tc->fg <= 97))
    tty_reset(tty);

  if ((gc->fg & COLOUR_FLAG_256) || (gc->fg & COLOUR_FLAG_RGB)) {
    tty_put_wide_colour(tty, gc->fg, true);
  } else if (gc->fg >= 90 && gc->fg <= 97) {
    // Bright colours are written directly as 90 to 97 on a 256-colour terminal. Otherwise SETAF
    // gets an index from 8 to 15: 91 becomes 9.
    if (tty->term->flags & TERM_256COLOURS) {
      snprintf(s, sizeof s, "\033[%dm", gc->fg);
      tty_puts(tty, s);
    } else {
      tty_putcode_i(tty, TTYC_SETAF, gc->fg - 90 + 8);
    }
  } else {
    tty_putcode_i(tty, TTYC_SETAF, gc->fg);
  }
  tc->fg = gc->fg;
}

static void tty_colours_bg(struct tty *tty, const struct grid_cell *gc) {
  struct grid_cell *tc = &tty->cell;
  char s[32];

  if ((gc->bg & COLOUR_FLAG_256) || (gc->bg & COLOUR_FLAG_RGB)) {
    tty_put_wide_colour(tty, gc->bg, false);
  } else if (gc->bg >= 90 && gc->bg <= 97) {
    if (tty->term->flags & TERM_256COLOURS) {
      // Background codes for bright colours lie ten above the foreground ones, so 91 is written as
      // 101.
      snprintf(s, sizeof s, "\033[%dm", gc->bg + 10);
      tty_puts(tty, s);
    } else {
      tty_putcode_i(tty, TTYC_SETAB, gc->bg - 90 + 8);
    }
  } else {
    tty_putcode_i(tty, TTYC_SETAB, gc->bg);
  }
  tc->bg = gc->bg;
}

static void tty_colours_us(struct tty *tty, const struct grid_cell *gc) {
  struct grid_cell *tc = &tty->cell;
  int c;

  // A default underline colour has its own code, OL. Bright colours are sent as an index, so 91
  // becomes 9.
  if (gc->us == 8 || gc->us == 9) {
    tty_putcode(tty, TTYC_OL);
  } else if (gc->us & COLOUR_FLAG_RGB) {
    unsigned char r, g, b;
    colour_split_rgb(gc->us & 0xffffff, &r, &g, &b);
    c = (r << 16) | (g << 8) | b;
    if (tty_term_has(tty->term, TTYC_SETULC))
      tty_putcode_i(tty, TTYC_SETULC, c);
    else if (tty_term_has(tty->term, TTYC_SETAL) && tty_term_has(tty->term, TTYC_RGB))
      tty_putcode_i(tty, TTYC_SETAL, c);
  } else {
    c = gc->us;
    if (c >= 90 && c <= 97)
      c = c - 90 + 8;
    tty_putcode_i(tty, TTYC_SETULC1, c & 0xff);
  }
  // Recorded even when no suitable code was found above, so the same colour is not tried again for
  // the next cell.
  tc->us = gc->us;
}

static void tty_colours(struct tty *tty, const struct grid_cell *gc) {
  struct grid_cell *tc = &tty->cell;

  // Compares the wanted colours with those last sent and writes only the differences. The tracked
  // cell is read again after each step, since a reset along the way changes it.
  if (gc->fg == tc->fg && gc->bg == tc->bg && gc->us == tc->us)
    return;

  if (tty_is_default(gc->fg) || tty_is_default(gc->bg)) {
    // Without AX there is no code to make one colour default, so everything is reset and the
    // others are sent again below. Going from 1 on 4 to 8 on 4, the reset sets the tracked
    // background to the default, and 4 is then written anew.
    if (!tty_term_flag(tty->term, TTYC_AX)) {
      tty_reset(tty);
    } else {
      if (tty_is_default(gc->fg) && !tty_is_default(tc->fg)) {
        tty_puts(tty, "\033[39m");
        tc->fg = gc->fg;
      }
      if (tty_is_default(gc->bg) && !tty_is_default(tc->bg)) {
        tty_puts(tty, "\033[49m");
        tc->bg = gc->bg;
      }
    }
  }

  if (!tty_is_default(gc->fg) && gc->fg != tc->fg)
    tty_colours_fg(tty, gc);
  if (!tty_is_default(gc->bg) && gc->bg != tc->bg)
    tty_colours_bg(tty, gc);
  if (gc->us != tc->us)
    tty_colours_us(tty, gc);
}

static void tty_hyperlink(struct tty *tty, const struct grid_cell *gc, struct hyperlinks *hl) {
  // Sends a link only when it changes. An empty id and address end the current link; this happens
  // for link 0 and for a number that hyperlinks_get does not find.
  if (gc->link == tty->cell.link)
    return;
  tty->cell.link = gc->link;
  if (hl == nullptr)
    return;
  const char *uri, *id, *internal;
  if (gc->link == 0 || !hyperlinks_get(hl, gc->link, &uri, &id, &internal))
    tty_putcode_ss(tty, TTYC_HLS, "", "");
  else if (uri != nullptr && id != nullptr)
    tty_putcode_ss(tty, TTYC_HLS, id, uri);
}

static const struct tty_style_defaults tty_no_defaults = {&grid_default_cell, nullptr, 0, nullptr};

// Brings terminal and model back to the default cell. Nothing is written if the tracked cell is
// already the default, so repeated calls cost no output.
void tty_reset(struct tty *tty) {
  struct grid_cell *gc = &tty->cell;
  if (!grid_cells_equal(gc, &grid_default_cell)) {
    // The link and the line-drawing charset are ended with codes of their own before SGR0.
    if (gc->link != 0)
      tty_putcode_ss(tty, TTYC_HLS, "", "");
    if ((gc->attr & GRID_ATTR_CHARSET) && tty_acs_needed(tty))
      tty_putcode(tty, TTYC_RMACS);
    tty_putcode(tty, TTYC_SGR0);
    memcpy(gc, &grid_default_cell, sizeof *gc);
  }
  // Done in every case: last_cell is what tty_attributes uses for its early return, and an old
  // value there could make it skip a cell whose attributes were just cleared.
  memcpy(&tty->last_cell, &grid_default_cell, sizeof tty->last_cell);
}

// Makes the terminal's attributes match a cell. Two records are used: last_cell for a quick exit,
// and tty->cell, which holds what was sent and decides which codes are needed.
void tty_attributes(struct tty *tty, const struct grid_cell *gc,
                    const struct tty_style_defaults *defaults) {
  struct grid_cell *tc = &tty->cell, gc2;
  struct client *c = tty->client;
  int changed;

  if (defaults == nullptr)
    defaults = &tty_no_defaults;
  const struct grid_cell *defcell = defaults->defaults != nullptr ? defaults->defaults
                                                                  : &grid_default_cell;

  // Stage 1: what the cell means here. Only its colours change, and the cell is copied whole
  // only once they differ from the last cell's, which most cells' do not.
  int fg = gc->fg, bg = gc->bg, us = gc->us;
  if (!(gc->flags & GRID_FLAG_NOPALETTE)) {
    // The pane's default replaces 8 before the palette look-up, so a default colour that is itself
    // a palette colour is also mapped.
    if (fg == 8)
      fg = defcell->fg;
    if (bg == 8)
      bg = defcell->bg;
    int pc;
    if ((pc = tty_palette_colour(defaults->palette, fg)) != -1)
      fg = pc;
    if ((pc = tty_palette_colour(defaults->palette, bg)) != -1)
      bg = pc;
  }
  fg = tty_theme_colour(tty, fg);
  bg = tty_theme_colour(tty, bg);
  us = tty_theme_colour(tty, us);

  if (defaults->dim != 0) {
    // Dimming needs an actual colour. A default one is replaced by the terminal's known colour or,
    // if that is -1, by black on white for theme 1 and white on black otherwise.
    bool light = c != nullptr && c->theme == 1;
    if (tty_is_default(fg))
      fg = tty->fg != -1 ? tty->fg : (light ? 0 : 7);
    if (tty_is_default(bg))
      bg = tty->bg != -1 ? tty->bg : (light ? 7 : 0);
    int dc;
    if ((dc = colour_dim(fg, defaults->dim)) != -1)
      fg = dc;
    if ((dc = colour_dim(bg, defaults->dim)) != -1)
      bg = dc;
  }

  // last_cell is stored after stage 2. A cell whose colour had to be reduced, such as RGB to 256,
  // does not match here and takes the long way, but the comparisons with tty->cell still keep its
  // colour from being sent again.
  if (gc->attr == tty->last_cell.attr && fg == tty->last_cell.fg && bg == tty->last_cell.bg &&
      us == tty->last_cell.us && gc->link == tty->last_cell.link)
    return;
  memcpy(&gc2, gc, sizeof gc2);
  gc2.fg = fg;
  gc2.bg = bg;
  gc2.us = us;

  // Stage 2: what the terminal can show.
  if (!tty_term_has(tty->term, TTYC_SETAB)) {
    // A terminal that cannot set a background shows a coloured one by reversing the cell:
    // background 4 turns reverse on. A cell already reversed whose foreground is a colour other
    // than 7 has reverse taken off.
    if (gc2.attr & GRID_ATTR_REVERSE) {
      if (gc2.fg != 7 && !tty_is_default(gc2.fg))
        gc2.attr &= ~GRID_ATTR_REVERSE;
    } else {
      if (gc2.bg != 0 && !tty_is_default(gc2.bg))
        gc2.attr |= GRID_ATTR_REVERSE;
    }
  }

  tty_check_fg(tty, defaults->palette, &gc2);
  tty_check_bg(tty, defaults->palette, &gc2);
  tty_check_us(tty, defaults->palette, &gc2);

  // An attribute can only be turned off by a reset.
  if ((tc->attr & ~gc2.attr) || (tc->us != 0 && gc2.us == 0))
    tty_reset(tty);

  // Colours come before the attributes, because tty_colours may reset the terminal and clear them.
  tty_colours(tty, &gc2);

  // Taken only now, when tc->attr reflects any reset above. Computed earlier, it would miss
  // attributes that a reset has just turned off, and they would not be sent again.
  changed = gc2.attr & ~tc->attr;
  tc->attr = gc2.attr;

  if (changed & GRID_ATTR_BRIGHT)
    tty_putcode(tty, TTYC_BOLD);
  if (changed & GRID_ATTR_DIM)
    tty_putcode(tty, TTYC_DIM);
  if (changed & GRID_ATTR_ITALICS) {
    // Italics are shown as standout when the default terminal is screen or begins with "screen-",
    // or when the terminal has no SITM.
    const char *dt = options_get_string(global_options, "default-terminal");
    bool screen = strcmp(dt, "screen") == 0 || strncmp(dt, "screen-", 7) == 0;
    if (tty_term_has(tty->term, TTYC_SITM) && !screen)
      tty_putcode(tty, TTYC_SITM);
    else
      tty_putcode(tty, TTYC_SMSO);
  }
  // A terminal without the styled underline still underlines: the style is lost, the underline
  // is not.
  if ((changed & GRID_ATTR_UNDERSCORE) ||
      ((changed & GRID_ATTR_ALL_UNDERSCORE) && !tty_term_has(tty->term, TTYC_SMULX)))
    tty_putcode(tty, TTYC_SMUL);
  else if (changed & GRID_ATTR_UNDERSCORE_2)
    tty_putcode_i(tty, TTYC_SMULX, 2);
  else if (changed & GRID_ATTR_UNDERSCORE_3)
    tty_putcode_i(tty, TTYC_SMULX, 3);
  else if (changed & GRID_ATTR_UNDERSCORE_4)
    tty_putcode_i(tty, TTYC_SMULX, 4);
  else if (changed & GRID_ATTR_UNDERSCORE_5)
    tty_putcode_i(tty, TTYC_SMULX, 5);
  if (changed & GRID_ATTR_BLINK)
    tty_putcode(tty, TTYC_BLINK);
  if (changed & GRID_ATTR_REVERSE) {
    if (tty_term_has(tty->term, TTYC_REV))
      tty_putcode(tty, TTYC_REV);
    else if (tty_term_has(tty->term, TTYC_SMSO))
      tty_putcode(tty, TTYC_SMSO);
  }
  if (changed & GRID_ATTR_HIDDEN)
    tty_putcode(tty, TTYC_INVIS);
  if (changed & GRID_ATTR_STRIKETHROUGH)
    tty_putcode(tty, TTYC_SMXX);
  if (changed & GRID_ATTR_OVERLINE)
    tty_putcode(tty, TTYC_SMOL);
  if ((changed & GRID_ATTR_CHARSET) && tty_acs_needed(tty))
    tty_putcode(tty, TTYC_SMACS);

  // Comes after the possible resets, since tty_reset ends the link and sets the tracked one to 0.
  // An open link that should continue is then opened again here.
  tty_hyperlink(tty, &gc2, defaults->hyperlinks);

  memcpy(&tty->last_cell, &gc2, sizeof tty->last_cell);
}

void tty_default_attributes(struct tty *tty, unsigned int bg,
                            const struct tty_style_defaults *defaults) {
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  gc.bg = (int)bg;
  tty_attributes(tty, &gc, defaults);
}

// Returns the cell itself if the client can show it, otherwise a replacement in a static buffer.
// The next call overwrites that buffer, so a caller that needs the cell for longer must copy it,
// as tty_draw_line does.
const struct grid_cell *tty_check_codeset(struct tty *tty, const struct grid_cell *gc) {
  static struct grid_cell new_gc;

  if (gc->data.size == 1 && *gc->data.data < 0x7f)
    return gc;
  if (gc->flags & GRID_FLAG_TAB)
    return gc;
  if (tty->client == nullptr || (tty->client->flags & CLF_UTF8))
    return gc;
  memcpy(&new_gc, gc, sizeof new_gc);

  int c = tty_acs_reverse_get(tty, reinterpret_cast<const char *>(gc->data.data),
                              gc->data.size);
  // The character has a line-drawing equivalent. The charset attribute makes tty_attributes switch
  // the charset on and tty_putc translate the byte.
  if (c != -1) {
    utf8_set(&new_gc.data, (unsigned char)c);
    new_gc.attr |= GRID_ATTR_CHARSET;
    return &new_gc;
  }

  // Replace by as many underscores as the character is wide.
  unsigned int width = gc->data.width;
  if (width > UTF8_SIZE)
    width = UTF8_SIZE;
  memset(new_gc.data.data, '_', width);
  new_gc.data.size = new_gc.data.have = (unsigned char)width;
  new_gc.data.width = (unsigned char)width;
  return &new_gc;
}

void tty_cell(struct tty *tty, const struct grid_cell *gc,
              const struct tty_style_defaults *defaults) {
  if ((tty->term->flags & TERM_NOAM) && tty_at_bottom_right(tty))
    return;
  if (gc->flags & GRID_FLAG_PADDING)
    return;
  // An overlay hides the cell if the one-column check returns no visible range. The check needs a
  // known position and is skipped otherwise.
  if (tty->cx != UINT_MAX && tty->cy != UINT_MAX && tty->client != nullptr &&
      tty->client->overlay_check != nullptr &&
      tty_ranges_is_empty(tty_check_overlay_range(tty, tty->cx, tty->cy, 1)))
    return;

  // The codeset check comes before the attributes because it may add the charset attribute to the
  // cell.
  const struct grid_cell *gcp = tty_check_codeset(tty, gc);
  tty_attributes(tty, gcp, defaults);

  // Single bytes go through tty_putc, which does the charset translation that tty_putn does not.
  // For a control byte the attributes are set but nothing is written.
  if (gcp->data.size == 1) {
    if (*gcp->data.data < 0x20 || *gcp->data.data == 0x7f)
      return;
    tty_putc(tty, *gcp->data.data);
    return;
  }
  tty_putn(tty, gcp->data.data, gcp->data.size, gcp->data.width);
}

int tty_fake_bce(const struct tty *tty, const struct grid_cell *defaults, unsigned int bg) {
  // Returns 1 when blanks must be written as spaces: the terminal does not erase in the current
  // background, and either the wanted or the default background is a real colour.
  if (tty_term_flag(tty->term, TTYC_BCE))
    return 0;
  int dbg = defaults != nullptr ? defaults->bg : 8;
  if (!tty_is_default((int)bg) || !tty_is_default(dbg))
    return 1;
  return 0;
}

// Overlays.

int tty_ranges_is_empty(struct visible_ranges *r) {
  // Only the first used entries count, and an entry of zero width covers nothing. No entries at
  // all therefore also means empty.
  for (unsigned int i = 0; i < r->used; i++) {
    if (r->ranges[i].nx != 0)
      return 0;
  }
  return 1;
}

struct visible_ranges *tty_check_overlay_range(struct tty *tty, unsigned int px,
                                               unsigned int py, unsigned int nx) {
  // Returns the visible parts of a stretch of nx columns. Without an overlay that is the whole
  // stretch, kept in tty->r, so the result holds only until the next call for this tty.
  struct client *c = tty->client;
  if (c != nullptr && c->overlay_check != nullptr)
    return c->overlay_check(c, c->overlay_data, px, py, nx);
  // Called for every run drawn: the one range is rewritten in place once it exists.
  if (tty->r.ranges.size() == 1)
    tty->r.ranges[0] = {px, nx};
  else
    tty->r.ranges.assign(1, {px, nx});
  tty->r.used = 1;
  return &tty->r;
}

// Line drawing.

enum tty_draw_line_state {
  // SAME adds a cell to the current run, while FLUSH, NEW1 and NEW2 write out the run and start
  // another. FLUSH is used when the look is unchanged but the run must end. NEW1 and NEW2
  // alternate, so a new run always differs in state from the one before.
  TTY_DRAW_LINE_FIRST,
  TTY_DRAW_LINE_FLUSH,
  TTY_DRAW_LINE_NEW1,
  TTY_DRAW_LINE_NEW2,
  TTY_DRAW_LINE_EMPTY,
  TTY_DRAW_LINE_SAME,
  TTY_DRAW_LINE_DONE,
};
// Indexed by the state for the log, so the order must match the enum.
static const char *const tty_draw_line_states[] = {
    "FIRST", "FLUSH", "NEW1", "NEW2", "EMPTY", "SAME", "DONE",
};

// Runs shorter than this are written as spaces rather than erased.
#define TTY_DRAW_CLEAR_MIN 10

// Blanks nx columns by the cheapest way available. The caller must have set the attributes first,
// since spaces and erase codes both use the current ones.
void tty_draw_line_clear(struct tty *tty, unsigned int px, unsigned int py, unsigned int nx,
                         const struct grid_cell *defaults, unsigned int bg, int wrapped) {
  struct client *c = tty->client;
  bool overlay = c != nullptr && c->overlay_draw != nullptr;

  if (nx == 0)
    return;

  if (wrapped || nx < TTY_DRAW_CLEAR_MIN || overlay) {
    // When the line wraps on from the row above, the cursor is left alone at column 0: the first
    // space makes the terminal wrap. An erase code would not, which is why wrapped leads here.
    if (px != 0 || !wrapped)
      tty_cursor(tty, px, py);
    if (nx == 1)
      tty_putc(tty, ' ');
    else if (nx == 2)
      tty_putn(tty, "  ", 2, 2);
    else
      tty_repeat_space(tty, nx);
    return;
  }

  if (!tty_fake_bce(tty, defaults, bg)) {
    // EL erases to the end of the line, so it fits only a stretch that reaches the right edge.
    if (px + nx >= tty->sx && tty_term_has(tty->term, TTYC_EL)) {
      tty_cursor(tty, px, py);
      tty_putcode(tty, TTYC_EL);
      return;
    }
    if (px == 0 && tty_term_has(tty->term, TTYC_EL1)) {
      // EL1 erases from the start of the line up to and including the cursor, so the cursor goes
      // to the last column of the stretch: 29 for 30 columns.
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

  tty_cursor(tty, px, py);
  tty_repeat_space(tty, nx);
}

void tty_draw_line(struct tty *tty, struct screen *s, unsigned int px, unsigned int py,
                   unsigned int nx, unsigned int atx, unsigned int aty,
                   const struct tty_style_defaults *defaults) {
  // Used when the caller gives no defaults: no palette and no dimming, but the links of the screen
  // being drawn.
  struct tty_style_defaults own;
  struct grid *gd = s->grid;
  struct grid_cell gc, last;
  const struct grid_cell *gcp;
  enum tty_draw_line_state current_state, next_state;
  unsigned int i, j, ux, sx, width, hidden, eux;
  unsigned int cellsize, bg = 0;
  unsigned int empty = 0;
  int flags, wrapped = 0;
  char buf[TTY_DRAW_RUN_MAX];
  size_t len = 0;
  // The run ends with a cell a selector widened, which the terminal may or may not draw wide:
  // the run stops after it and the next move is absolute, as for such a cell drawn alone.
  bool doubt = false;

  if (defaults == nullptr) {
    own = {&grid_default_cell, nullptr, 0, s->hyperlinks};
    defaults = &own;
  }
  const struct grid_cell *defcell = defaults->defaults != nullptr ? defaults->defaults
                                                                  : &grid_default_cell;

  log_debug("%s: px=%u py=%u nx=%u atx=%u aty=%u", __func__, px, py, nx, atx, aty);

  if (atx >= tty->sx)
    return;
  // The stretch is cut at the right edge: with sx 80, atx 70 and nx 20, only 10 columns are drawn.
  if (atx + nx > tty->sx)
    nx = tty->sx - atx;
  if (nx == 0)
    return;

  // The used width of the row. A row past the screen's lines (a mode's screen that has not yet
  // followed the size of the pane showing it) has none: it is drawn blank, never read.
  struct grid_line *gl = py < gd->sy ? grid_get_line(gd, gd->hsize + py) : nullptr;
  if (gl == nullptr)
    sx = 0;
  else
    sx = gl->cellsize < gd->sx ? gl->cellsize : gd->sx;
  log_debug("%s: drawing %u-%u,%u (end %u) at %u,%u; defaults: fg=%d, bg=%d", __func__, px,
            px + nx, py, sx, atx, aty, defcell->fg, defcell->bg);

  // The cursor is hidden while drawing, and the earlier setting is kept to be restored. From here
  // on the method must leave through the out label.
  flags = tty->flags & TTYF_HIDE_CURSOR;
  tty->flags |= TTYF_HIDE_CURSOR;
  tty_update_mode(tty, tty->mode, s);

  // Full region and margins are needed for the moves and wraps below. If either changes, the
  // cursor becomes unknown, so the wrap test further down has to come after this.
  tty_region_off(tty);
  tty_margin_off(tty);

  tty_default_attributes(tty, 8, defaults);
  memcpy(&last, &grid_default_cell, sizeof last);
  last.bg = defcell->bg;

  // Padding cells at the start belong to a wide character left of the stretch.
  for (hidden = 0; gl != nullptr && hidden < nx && px + hidden < gd->sx; hidden++) {
    grid_view_get_cell(gd, px + hidden, py, &gc);
    if (!(gc.flags & GRID_FLAG_PADDING))
      break;
  }
  if (hidden != 0) {
    unsigned int pbg = (unsigned int)defcell->bg;
    // Walks left to the character that owns the padding. If px is the second half of a wide
    // character in column 4, the walk starts at 5 and stops at 4. Counting from px + 1 keeps the
    // unsigned index from going below 0.
    for (j = px + 1; j > 0; j--) {
      grid_view_get_cell(gd, j - 1, py, &gc);
      if (gc.flags & GRID_FLAG_PADDING)
        continue;
      if (gc.flags & GRID_FLAG_SELECTED) {
        struct grid_cell sel;
        memcpy(&sel, &gc, sizeof sel);
        screen_select_cell(s, &sel, &gc);
        pbg = (unsigned int)sel.bg;
      } else {
        pbg = (unsigned int)gc.bg;
      }
      break;
    }
    tty_attributes(tty, &last, defaults);
    log_debug("%s: clearing %u padding cells", __func__, hidden);
    tty_draw_line_clear(tty, atx, aty, hidden, defcell, pbg, 0);
    if (hidden == sx)
      goto out;
    px += hidden;
    atx += hidden;
    nx -= hidden;
  }

  // When the line wraps from the row above and the terminal's cursor sits there, the first run
  // continues without moving the cursor.
  if (py != 0 && py <= gd->sy && atx == 0 && tty->cx >= tty->sx && tty->cy != UINT_MAX &&
      tty->cy + 1 == aty && nx == tty->sx) {
    // The cursor is in pending wrap when cx is at least sx and the row is known: with sx 80, cx 80
    // and cy 4 the next character lands on row 5. The row above must also be marked as wrapped.
    struct grid_line *prev = grid_get_line(gd, gd->hsize + py - 1);
    if (prev != nullptr && (prev->flags & GRID_LINE_WRAPPED))
      wrapped = 1;
  }

  // In the loop i is the next column to look at, ux the column where the unwritten run starts, and
  // len the bytes collected for it. Everything before ux has already been sent.
  i = 0;
  current_state = TTY_DRAW_LINE_FIRST;
  ux = 0;
  for (;;) {
    // Work out the next state.
    if (i == nx) {
      // The default cell serves as an end marker, so the flush code below runs once more for the
      // last run and has a valid cell to compare with.
      next_state = TTY_DRAW_LINE_DONE;
      gcp = &grid_default_cell;
      width = 0;
    } else if (px + i >= sx) {
      next_state = TTY_DRAW_LINE_EMPTY;
      gcp = &grid_default_cell;
      width = nx - i;
    } else {
      grid_view_get_cell(gd, px + i, py, &gc);
      gcp = &gc;
      width = gc.data.width;
      if (width > nx - i) {
        // A character too wide for the columns left is replaced by blanks: one of width 2 with one
        // column left gives a single blank.
        next_state = TTY_DRAW_LINE_EMPTY;
        width = nx - i;
      } else if (width == 0 || (gc.flags & GRID_FLAG_PADDING)) {
        next_state = TTY_DRAW_LINE_EMPTY;
        width = 1;
      } else if (!(gc.flags & GRID_FLAG_SELECTED) && gc.bg == last.bg && gc.attr == 0 &&
                 gc.link == 0 &&
                 ((gc.flags & GRID_FLAG_CLEARED) || (gc.flags & GRID_FLAG_TAB) ||
                  (gc.data.size == 1 && *gc.data.data == ' '))) {
        // A plain blank joins a clear only if its background equals the previous cell's. The first
        // of ten blanks in a new colour therefore starts a text run as a space, and the other nine
        // become a clear. A tab that is not cleared keeps its full width.
        next_state = TTY_DRAW_LINE_EMPTY;
        if (!(gc.flags & GRID_FLAG_TAB) || (gc.flags & GRID_FLAG_CLEARED))
          width = 1;
      } else {
        gcp = tty_check_codeset(tty, &gc);
        if (gcp != &gc) {
          // Copied into gc so that the selection colours applied below end up in the cell that gcp
          // refers to.
          memcpy(&gc, gcp, sizeof gc);
          gcp = &gc;
        }
        if (gc.flags & GRID_FLAG_SELECTED) {
          struct grid_cell sel;
          memcpy(&sel, &gc, sizeof sel);
          screen_select_cell(s, &gc, &sel);
        }
        cellsize = gc.data.size;
        if (current_state == TTY_DRAW_LINE_FIRST)
          next_state = TTY_DRAW_LINE_SAME;
        else if (grid_cells_look_equal(&gc, &last)) {
          // The run is also ended when the buffer has no room for the next cell, or when the
          // previous cell's width is in doubt.
          if (len + cellsize > sizeof buf || doubt)
            next_state = TTY_DRAW_LINE_FLUSH;
          else
            next_state = TTY_DRAW_LINE_SAME;
        } else if (current_state == TTY_DRAW_LINE_NEW1)
          next_state = TTY_DRAW_LINE_NEW2;
        else
          next_state = TTY_DRAW_LINE_NEW1;
      }
    }

    if (log_get_level() != 0) {
      log_debug("%s: cell %u empty %u, bg %u; state: current %s, next %s", __func__, px + i,
                empty, bg, tty_draw_line_states[current_state], tty_draw_line_states[next_state]);
    }

    // Flush what the last state collected when the state changes.
    if (current_state == TTY_DRAW_LINE_EMPTY) {
      // A stretch of blanks is cleared in one background: blanks of another one (the default
      // cells past the line's end after cells cleared in a colour) start a stretch of their own.
      if (next_state != TTY_DRAW_LINE_EMPTY || gcp->bg != last.bg) {
        tty_attributes(tty, &last, defaults);
        tty_draw_line_clear(tty, atx + ux, aty, i - ux, defcell, (unsigned int)last.bg,
                            wrapped);
        // Only the first output of the row can continue the wrap; everything after it needs a
        // normal cursor move.
        wrapped = 0;
        ux = i;
      }
    } else if (current_state != TTY_DRAW_LINE_FIRST && next_state != TTY_DRAW_LINE_SAME &&
               len != 0) {
      tty_attributes(tty, &last, defaults);
      if (!wrapped || atx + ux != 0)
        tty_cursor(tty, atx + ux, aty);
      if (last.attr & GRID_ATTR_CHARSET) {
        // Written byte by byte, because the charset translation is done in tty_putc.
        for (j = 0; j < len; j++)
          tty_putc(tty, (unsigned char)buf[j]);
      } else {
        // The width is the number of columns covered, not the bytes: three characters of 3 bytes
        // and width 2 give len 9 and width 6.
        tty_putn(tty, buf, len, i - ux);
      }
      if (doubt)
        tty->cx = tty->cy = UINT_MAX;
      doubt = false;
      len = 0;
      wrapped = 0;
      ux = i;
    } else if (next_state != current_state && next_state != TTY_DRAW_LINE_SAME) {
      // Nothing is waiting in the buffer, as at the first blank of a row, so the new stretch
      // simply starts here.
      ux = i;
    }

    if (next_state == TTY_DRAW_LINE_DONE)
      break;

    if (next_state != TTY_DRAW_LINE_EMPTY) {
      // The copy fits because a new run starts with len 0 after the flush, and a continued one was
      // checked against the buffer size above.
      memcpy(buf + len, gcp->data.data, gcp->data.size);
      len += gcp->data.size;
      width = gcp->data.width;
      doubt = width == 2 && gcp->data.size >= 3 &&
              memcmp(gcp->data.data + gcp->data.size - 3, "\357\270\217", 3) == 0;
    }

    memcpy(&last, gcp, sizeof last);
    if (next_state == TTY_DRAW_LINE_EMPTY)
      empty += width;
    current_state = next_state;
    // The clamps above keep each step within nx, and a width of 0 was turned into 1 so that the
    // loop moves on. A step past nx would mean a wrong cell width and is fatal.
    eux = i + width;
    if (eux > nx)
      fatalx("position %u > width %u", eux, nx);
    i = eux;
  }

out:
  // Only the hide flag is restored, to its value on entry, so a cursor that was hidden before the
  // call stays hidden.
  tty->flags = (tty->flags & ~TTYF_HIDE_CURSOR) | flags;
  tty_update_mode(tty, tty->mode, s);
}

// A pane's default colours: window-style, or window-active-style for the window's active pane,
// over the pane's own colours. Both cells are kept until the pane's styles may have changed.
static void tty_default_style(struct grid_cell *gc, int *dim, struct window_pane *wp,
                              const char *name, struct format_tree *ft) {
  // Builds up in layers: the default cell, then the pane's palette colours, then the named style
  // on top. Without a style the dim value is 0.
  memcpy(gc, &grid_default_cell, sizeof *gc);
  gc->fg = wp->palette.fg;
  gc->bg = wp->palette.bg;
  style_add(gc, wp->options, name, ft);
  struct style *sy = options_string_to_style(wp->options, name, ft);
  *dim = sy != nullptr ? sy->dim : 0;
}

void tty_default_colours(struct grid_cell *gc, struct window_pane *wp, int *dim) {
  // Both styles are computed together, whichever one is needed now, because the pane can become
  // active or inactive without its style flags being set.
  if (wp->flags & (PANE_STYLECHANGED | PANE_STYLEPENDING)) {
    log_debug("%%%u: style changed", wp->id);
    wp->flags &= ~(PANE_STYLECHANGED | PANE_STYLEPENDING);
    struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_PANE | wp->id, FORMAT_NO_JOBS);
    format_defaults(ft, nullptr, nullptr, nullptr, wp);
    tty_default_style(&wp->cached_active_style, &wp->cached_active_style_dim, wp,
                      "window-active-style", ft);
    tty_default_style(&wp->cached_style, &wp->cached_style_dim, wp, "window-style", ft);
    format_free(ft);
  }

  memcpy(gc, &grid_default_cell, sizeof *gc);
  int d;
  if (wp->window != nullptr && wp == wp->window->active) {
    // Each colour falls back on its own: with active foreground 8 and background 4 over a
    // window-style foreground of 2, the result is 2 on 4. The dim value does not fall back and
    // comes from the active style alone.
    gc->fg = wp->cached_active_style.fg != 8 ? wp->cached_active_style.fg : wp->cached_style.fg;
    gc->bg = wp->cached_active_style.bg != 8 ? wp->cached_active_style.bg : wp->cached_style.bg;
    d = wp->cached_active_style_dim;
  } else {
    gc->fg = wp->cached_style.fg;
    gc->bg = wp->cached_style.bg;
    d = wp->cached_style_dim;
  }
  if (dim != nullptr)
    *dim = d;
}
