// Drawing one line of expanded format text with its style directives: alignments, a scrolling
// list with markers, fill and clickable ranges; and measuring and trimming such text by columns.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/screen/grid.h"
#include "helper/base/log.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/format/style.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"

// Lays each part of a line out on a one-line screen of its own, then copies the parts to the
// output. format_draw reads the text once, and its directives choose the part that the next
// characters go to. When the text ends, the alignment of the list picks one of five layout
// functions, which shrink the parts to the available columns and place them through
// format_draw_put. That call also turns clickable ranges from columns of a part into columns of
// the output, so the layouts must run before the ranges are reported.
enum format_draw_part {
  LEFT,
  CENTRE,
  RIGHT,
  ABSOLUTE_CENTRE,
  LIST,
  LIST_LEFT,
  LIST_RIGHT,
  AFTER,
  TOTAL
};
// Indexed by enum format_draw_part for the log lines, so the order must match the enum; TOTAL has
// no name.
static const char *format_draw_part_names[] = {"LEFT", "CENTRE", "RIGHT", "ABSOLUTE_CENTRE",
                                               "LIST", "LIST_LEFT", "LIST_RIGHT", "AFTER"};

// A clickable span, with end one past its last column. The columns count within the part until
// format_draw_put places the range, and from the start of the drawn line after that. A part of -1
// marks a range that was cut away completely.
struct format_range {
  int part;
  unsigned int start;
  unsigned int end;
  enum style_range_type type;
  unsigned int argument;
  char string[16];
  // Set once the columns are output columns, so that a later pass over the same part does not
  // shift or clip them again.
  int placed;
};

// ocx and ocy hold the output cursor as it was on entry. Offsets in the layouts count from there,
// not from column 0 of the output.
struct format_draw {
  struct screen_write_ctx *octx;
  unsigned int ocx;
  unsigned int ocy;
  struct screen s[TOTAL];
  struct screen_write_ctx ctx[TOTAL];
  std::vector<struct format_range> ranges;
};

// The cursor column serves as the width: a part starts at column 0 and is written left to right.
// It counts columns, not characters.
static unsigned int fd_width(struct format_draw *d, int part) {
  return d->s[part].cx;
}

// Takes columns from the first width that is not yet 0, so the order of the list is the order of
// sacrifice. With 10 available and widths 4, 5, 6 the excess is 5: the first falls to 0, the
// second to 4, and the third stays 6. The loop ends because a total above available means some
// width is above 0.
void format_draw_fit(unsigned int available, std::initializer_list<unsigned int *> widths) {
  for (;;) {
    unsigned int total = 0;
    for (unsigned int *w : widths)
      total += *w;
    if (total <= available)
      return;
    for (unsigned int *w : widths) {
      if (*w > 0) {
        (*w)--;
        break;
      }
    }
  }
}

// Copies columns [first, first + count) of a part to offset and moves the part's ranges along.
static void format_draw_put(struct format_draw *d, int part, unsigned int offset,
                            unsigned int first, unsigned int count) {
  screen_write_cursormove(d->octx, (int)(d->ocx + offset), (int)d->ocy, 0);
  if (count != 0)
    screen_write_fast_copy(d->octx, &d->s[part], first, 0, count, 1);
  // Clips each range to the columns copied, then shifts it. With first 5, count 10 and offset 20,
  // a range 3-8 is cut to 5-8 and becomes 20-23. A count of 0 still has to come through here, as
  // it drops the ranges of a part that got no room.
  for (auto &fr : d->ranges) {
    if (fr.part != part || fr.placed)
      continue;
    unsigned int start = fr.start < first ? first : fr.start;
    unsigned int end = fr.end > first + count ? first + count : fr.end;
    if (start >= end) {
      fr.part = -1;
      continue;
    }
    fr.start = offset + (start - first);
    fr.end = offset + (end - first);
    fr.placed = 1;
  }
}

// Appends the first count columns of one part to another (a list that had no room).
static void format_draw_append(struct format_draw *d, int to, int from, unsigned int count) {
  // Taken before the copy: the old end of the target is where the new columns land and how far
  // their ranges move.
  unsigned int at = fd_width(d, to);
  if (count != 0)
    screen_write_fast_copy(&d->ctx[to], &d->s[from], 0, 0, count, 1);
  for (auto &fr : d->ranges) {
    if (fr.part != from)
      continue;
    unsigned int end = fr.end > count ? count : fr.end;
    if (fr.start >= end) {
      fr.part = -1;
      continue;
    }
    // The range now belongs to the target part but stays unplaced, so the later format_draw_put of
    // that part clips and shifts it with the rest.
    fr.part = to;
    fr.start += at;
    fr.end = end + at;
  }
}

// Centred on the whole available width whatever the other parts take. The callers put it last, so
// it covers what lies beneath; if it is too wide, its tail is cut.
static void format_draw_absolute_centre(struct format_draw *d, unsigned int available) {
  unsigned int a = fd_width(d, ABSOLUTE_CENTRE);
  if (a > available)
    a = available;
  format_draw_put(d, ABSOLUTE_CENTRE, (available - a) / 2, 0, a);
}

// The layout without a list. CENTRE gives way first, then RIGHT, then LEFT.
static void format_draw_none(struct format_draw *d, unsigned int available) {
  unsigned int l = fd_width(d, LEFT), c = fd_width(d, CENTRE), r = fd_width(d, RIGHT);
  unsigned int cfull = c, rfull = r;
  format_draw_fit(available, {&c, &r, &l});
  format_draw_put(d, LEFT, 0, 0, l);
  // RIGHT keeps its last columns and loses its start, so its end stays at the right edge.
  format_draw_put(d, RIGHT, available - r, rfull - r, r);
  // CENTRE sits in the middle of the gap between LEFT and RIGHT and is cut evenly at both ends.
  // With 80 available, LEFT 10, RIGHT 20 and CENTRE 6, it starts at 10 + 50 / 2 - 3 = 32.
  format_draw_put(d, CENTRE, l + (available - r - l) / 2 - c / 2, cfull / 2 - c / 2, c);
  format_draw_absolute_centre(d, available);
}

// Draws the list into w columns at offset, scrolled so that the focus is near the middle, with a
// marker on each side where columns are hidden.
static void format_draw_list(struct format_draw *d, unsigned int offset, unsigned int w,
                             int focus_start, int focus_end) {
  unsigned int full = fd_width(d, LIST);
  if (full <= w) {
    format_draw_put(d, LIST, offset, 0, full);
    return;
  }
  int middle = focus_start + (focus_end - focus_start) / 2;
  // With a list of 100, w of 40 and a focus of 50-60, the middle is 55 and the first column 35.
  // The window is held within the list at both ends, so a focus near an end is shown off centre.
  unsigned int first = (middle < (int)(w / 2)) ? 0 : (unsigned int)middle - w / 2;
  if (first + w > full)
    first = full - w;

  unsigned int lw = fd_width(d, LIST_LEFT), rw = fd_width(d, LIST_RIGHT);
  // The marker covers the first visible columns, so offset, first and w move together and the rest
  // of the list stays where it was. A marker that would leave no column for the list is not drawn.
  // The one on the right only reduces w.
  if (first != 0 && lw < w) {
    screen_write_cursormove(d->octx, (int)(d->ocx + offset), (int)d->ocy, 0);
    screen_write_fast_copy(d->octx, &d->s[LIST_LEFT], 0, 0, lw, 1);
    offset += lw;
    first += lw;
    w -= lw;
  }
  if (first + w < full && rw < w) {
    screen_write_cursormove(d->octx, (int)(d->ocx + offset + w - rw), (int)d->ocy, 0);
    screen_write_fast_copy(d->octx, &d->s[LIST_RIGHT], 0, 0, rw, 1);
    w -= rw;
  }
  format_draw_put(d, LIST, offset, first, w);
}

static void format_draw_left(struct format_draw *d, unsigned int available, int focus_start,
                             int focus_end) {
  unsigned int l = fd_width(d, LEFT), c = fd_width(d, CENTRE), r = fd_width(d, RIGHT);
  unsigned int list = fd_width(d, LIST), after = fd_width(d, AFTER);
  unsigned int cfull = c, rfull = r;
  // CENTRE gives way first, then the list, RIGHT, AFTER and LEFT. The list is reached only once
  // CENTRE is gone.
  format_draw_fit(available, {&c, &list, &r, &after, &l});
  // With no room for the list, what follows it is joined to LEFT, and the line is laid out as one
  // without a list.
  if (list == 0) {
    format_draw_append(d, LEFT, AFTER, after);
    format_draw_none(d, available);
    return;
  }
  // Without a complete focus the list shows its start, the end next to LEFT.
  if (focus_start == -1 || focus_end == -1)
    focus_start = focus_end = 0;
  format_draw_put(d, LEFT, 0, 0, l);
  format_draw_put(d, RIGHT, available - r, rfull - r, r);
  format_draw_put(d, AFTER, l + list, 0, after);
  format_draw_put(d, CENTRE,
                  l + list + after + (available - r - l - list - after) / 2 - c / 2,
                  cfull / 2 - c / 2, c);
  format_draw_list(d, l, list, focus_start, focus_end);
  format_draw_absolute_centre(d, available);
}

static void format_draw_centre(struct format_draw *d, unsigned int available, int focus_start,
                               int focus_end) {
  unsigned int l = fd_width(d, LEFT), c = fd_width(d, CENTRE), r = fd_width(d, RIGHT);
  unsigned int list = fd_width(d, LIST), after = fd_width(d, AFTER);
  unsigned int rfull = r;
  // Here the list shrinks first, since it can scroll; AFTER, CENTRE, RIGHT and LEFT follow in that
  // order.
  format_draw_fit(available, {&list, &after, &c, &r, &l});
  if (list == 0) {
    format_draw_append(d, CENTRE, AFTER, after);
    format_draw_none(d, available);
    return;
  }
  // Uses the full width of the list, not the shrunk one, so that an unfocused list shows its
  // middle.
  if (focus_start == -1 || focus_end == -1)
    focus_start = focus_end = (int)(fd_width(d, LIST) / 2);
  // First column of the list, centred between LEFT and RIGHT. With 80 available, both of them 10
  // and a list of 20, it is 10 + 30 - 10 = 30. CENTRE ends here and AFTER starts where the list
  // ends.
  unsigned int middle = l + (available - r - l) / 2 - list / 2;
  format_draw_put(d, LEFT, 0, 0, l);
  format_draw_put(d, RIGHT, available - r, rfull - r, r);
  format_draw_put(d, CENTRE, middle - c, 0, c);
  format_draw_put(d, AFTER, middle + list, 0, after);
  format_draw_list(d, middle, list, focus_start, focus_end);
  format_draw_absolute_centre(d, available);
}

static void format_draw_right(struct format_draw *d, unsigned int available, int focus_start,
                              int focus_end) {
  unsigned int l = fd_width(d, LEFT), c = fd_width(d, CENTRE), r = fd_width(d, RIGHT);
  unsigned int list = fd_width(d, LIST), after = fd_width(d, AFTER);
  unsigned int cfull = c, afull = after;
  format_draw_fit(available, {&c, &list, &r, &after, &l});
  if (list == 0) {
    format_draw_append(d, RIGHT, AFTER, after);
    format_draw_none(d, available);
    return;
  }
  if (focus_start == -1 || focus_end == -1)
    focus_start = focus_end = 0;
  // Start of the block RIGHT, LIST, AFTER, which ends at the right edge. With 80 available and
  // widths 10, 20 and 5, RIGHT starts at 45, the list at 55 and AFTER at 75.
  unsigned int o = available - r - list - after;
  format_draw_put(d, LEFT, 0, 0, l);
  format_draw_put(d, AFTER, available - after, afull - after, after);
  // RIGHT stands before the list here, so it keeps its start and loses its tail, unlike in the
  // other layouts.
  format_draw_put(d, RIGHT, o, 0, r);
  format_draw_put(d, CENTRE, l + (o - l) / 2 - c / 2, cfull / 2 - c / 2, c);
  format_draw_list(d, available - list - after, list, focus_start, focus_end);
  format_draw_absolute_centre(d, available);
}

static void format_draw_absolute_centre_list(struct format_draw *d, unsigned int available,
                                             int focus_start, int focus_end) {
  unsigned int l = fd_width(d, LEFT), c = fd_width(d, CENTRE), r = fd_width(d, RIGHT);
  unsigned int list = fd_width(d, LIST), after = fd_width(d, AFTER);
  unsigned int a = fd_width(d, ABSOLUTE_CENTRE);
  unsigned int rfull = r;
  // Two separate fits: LEFT, CENTRE and RIGHT form one layer, and the absolute centre, the list
  // and AFTER form a second one drawn over it. Neither layer takes room from the other.
  format_draw_fit(available, {&c, &r, &l});
  format_draw_fit(available, {&list, &after, &a});
  if (focus_start == -1 || focus_end == -1)
    focus_start = focus_end = (int)(fd_width(d, LIST) / 2);
  format_draw_put(d, LEFT, 0, 0, l);
  format_draw_put(d, RIGHT, available - r, rfull - r, r);
  format_draw_put(d, CENTRE, l + (available - r - l) / 2 - c, 0, c);
  // The absolute centre and the list are centred as one block. With 80 available and widths 10 and
  // 20 it starts at 25, and the list follows at 35.
  unsigned int start = (available - a - list) / 2;
  format_draw_put(d, ABSOLUTE_CENTRE, start, 0, a);
  format_draw_list(d, start + a, list, focus_start, focus_end);
  format_draw_put(d, AFTER, start + a + list, 0, after);
}

// Starts from a full copy of base, so the fields that a style does not carry keep defined values,
// then takes the style's attributes, flags, colours and link.
static void format_draw_cell(struct grid_cell *gc, const struct grid_cell *base,
                             const struct style *sy) {
  memcpy(gc, base, sizeof *gc);
  gc->attr = sy->gc.attr;
  gc->flags = sy->gc.flags;
  gc->fg = sy->gc.fg;
  gc->bg = sy->gc.bg;
  gc->us = sy->gc.us;
  gc->link = sy->gc.link;
}

static void format_draw_style_cell(struct style_cell *out, const struct grid_cell *gc) {
  out->attr = gc->attr;
  out->flags = gc->flags;
  out->fg = gc->fg;
  out->bg = gc->bg;
  out->us = gc->us;
  out->link = gc->link;
}

// Tells whether a directive merely continues the open range. An argument or a string is compared
// only for the types that are told apart by it; for the others an equal type is enough.
static int format_draw_same_range(const struct format_range *fr, const struct style *sy) {
  if (fr->type != sy->range_type)
    return 0;
  switch (fr->type) {
  case STYLE_RANGE_PANE:
  case STYLE_RANGE_WINDOW:
  case STYLE_RANGE_SESSION:
    return fr->argument == sy->range_argument;
  case STYLE_RANGE_USER:
    return strcmp(fr->string, sy->range_string) == 0;
  default:
    return 1;
  }
}

void format_draw(struct screen_write_ctx *octx, const struct grid_cell *base,
                 unsigned int available, const char *expanded, std::vector<struct style_range> *srs,
                 int default_colours) {
  struct format_draw d;
  d.octx = octx;
  d.ocx = octx->s->cx;
  d.ocy = octx->s->cy;
  // Each part is laid out on a line of its own, one cell wider than the text could be, and no
  // wider than a line can hold: a longer text (a program's huge title) has its tail cut, as the
  // parts are cut to the width available anyway. Past the end of the line nothing wraps.
  size_t size = strlen(expanded) + 1;
  if (size > GRID_MAXIMUM_WIDTH)
    size = GRID_MAXIMUM_WIDTH;
  for (int i = 0; i < TOTAL; i++) {
    screen_init(&d.s[i], (unsigned int)size, 1, 0);
    d.s[i].mode &= ~MODE_WRAP;
    screen_write_start(&d.ctx[i], &d.s[i]);
    screen_write_clearline(&d.ctx[i], (unsigned int)base->bg);
  }

  // outer is the default that a pop goes back to, and current_default the one that directives are
  // parsed against. Both start as base.
  struct grid_cell outer = *base, current_default = *base;
  struct style_cell sbase;
  format_draw_style_cell(&sbase, base);
  struct style sy;
  style_set(&sy, &sbase);

  int current = LEFT;
  // Maps an alignment to the part that receives its text. Ending a list redirects the list's own
  // alignment to AFTER.
  int map[5] = {LEFT, LEFT, CENTRE, RIGHT, ABSOLUTE_CENTRE};
  // list_state is -1 before any list, 0 inside one and 1 after it has ended.
  int list_state = -1, list_align = STYLE_ALIGN_DEFAULT;
  int focus_start = -1, focus_end = -1;
  int fill = -1;
  struct format_range open = {};
  int have_open = 0;
  struct grid_cell gc;
  const char *cp = expanded;

  while (*cp != '\0') {
    if (cp[0] == '#' && cp[1] == '[' && !sy.ignore) {
      // Without a closing "]" the whole line is given up: the jump skips the layouts and the
      // reporting, so nothing is copied to the output and no range is added.
      const char *end = format_skip(cp + 2, "]");
      if (end == nullptr) {
        log_debug("%s: no terminating ] at '%s'", "format_draw", cp + 2);
        for (int i = 0; i < TOTAL; i++)
          screen_write_stop(&d.ctx[i]);
        goto out;
      }
      char *tmp = xstrndup(cp + 2, end - (cp + 2));
      struct style saved;
      // Push and set take the style that was in force before this directive as the new default, so
      // it must be kept before the parser changes sy.
      style_copy(&saved, &sy);
      struct style_cell sdefault;
      format_draw_style_cell(&sdefault, &current_default);
      if (style_parse(&sy, &sdefault, tmp) != 0) {
        log_debug("%s: invalid style '%s'", "format_draw", tmp);
        free(tmp);
        cp = end + 1;
        continue;
      }
      log_debug("%s: style '%s' -> '%s'", "format_draw", tmp, style_tostring(&sy));
      free(tmp);
      // The colours a directive asks for are replaced by those of the outer default; its
      // attributes still apply.
      if (default_colours) {
        sy.gc.fg = outer.fg;
        sy.gc.bg = outer.bg;
      }
      sy.gc.link = 0;
      if (sy.fill != 8)
        fill = sy.fill;

      // There is one level only: a second push replaces the first, and a pop goes back to outer.
      // Set changes outer too, so a later pop returns to the newly set default.
      if (sy.default_type == STYLE_DEFAULT_PUSH) {
        format_draw_cell(&current_default, base, &saved);
      } else if (sy.default_type == STYLE_DEFAULT_POP) {
        current_default = outer;
      } else if (sy.default_type == STYLE_DEFAULT_SET) {
        format_draw_cell(&outer, base, &saved);
        current_default = outer;
      }
      // sy is carried on to the next directive, which could otherwise push, pop or set again.
      sy.default_type = STYLE_DEFAULT_BASE;

      int previous = current;
      switch (sy.list) {
      case STYLE_LIST_OFF:
        if (list_state == 0) {
          // Moving into or out of a list, or into a marker, drops the open range without recording
          // it. If the style still names a range, a new one opens below in the new part.
          have_open = 0;
          if (focus_start != -1 && focus_end == -1)
            focus_end = (int)fd_width(&d, LIST);
          // Later text with the alignment of the list must follow the list instead of joining the
          // part before it. Text with no alignment counts as left, so it is redirected along with
          // a left list.
          map[list_align] = AFTER;
          if (list_align == STYLE_ALIGN_LEFT)
            map[STYLE_ALIGN_DEFAULT] = AFTER;
          list_state = 1;
        }
        current = map[sy.align];
        break;
      case STYLE_LIST_ON:
        if (list_state != 0) {
          have_open = 0;
          list_align = sy.align;
        }
        list_state = 0;
        // Turning the list on again while inside it ends the focus, and also brings drawing back
        // from a marker.
        if (focus_start != -1 && focus_end == -1)
          focus_end = (int)fd_width(&d, LIST);
        current = LIST;
        break;
      case STYLE_LIST_FOCUS:
        if (list_state == 0 && focus_start == -1)
          focus_start = (int)fd_width(&d, LIST);
        break;
      case STYLE_LIST_LEFT_MARKER:
      case STYLE_LIST_RIGHT_MARKER: {
        int marker = sy.list == STYLE_LIST_LEFT_MARKER ? LIST_LEFT : LIST_RIGHT;
        // A marker is taken only while it is still empty, so its first text stays. A focus that
        // has started but not ended is given up at this point.
        if (list_state == 0 && fd_width(&d, marker) == 0) {
          have_open = 0;
          if (focus_start != -1 && focus_end == -1)
            focus_start = -1;
          current = marker;
        }
        break;
      }
      }
      if (current != previous)
        log_debug("%s: change %s -> %s", "format_draw", format_draw_part_names[previous],
                  format_draw_part_names[current]);

      if (srs != nullptr) {
        if (have_open && !format_draw_same_range(&open, &sy)) {
          // A range ends where its own part has got to, even when the same directive moves
          // drawing to another part.
          open.end = fd_width(&d, open.part);
          // A range that covers no column is not kept.
          if (open.end != open.start)
            d.ranges.push_back(open);
          have_open = 0;
        }
        // Runs after the close above, so one directive can end a range and start the next. The
        // start is read from the part chosen by this same directive.
        if (sy.range_type != STYLE_RANGE_NONE && !have_open) {
          memset(&open, 0, sizeof open);
          open.part = current;
          open.start = fd_width(&d, current);
          open.type = sy.range_type;
          open.argument = sy.range_argument;
          memcpy(open.string, sy.range_string, sizeof open.string);
          have_open = 1;
        }
      }
      cp = end + 1;
      continue;
    }

    if (cp[0] == '#' && cp[1] != '[' && cp[1] != '\0') {
      size_t n = 1;
      while (cp[n] == '#')
        n++;
      format_draw_cell(&gc, base, &sy);
      utf8_set(&gc.data, '#');
      if (cp[n] == '[') {
        // An odd run stops at its last "#", so "###[" draws one "#" and the next pass reads "#["
        // as a directive. An even run also consumes the bracket: "##[" draws "#[".
        cp += (n % 2 == 1) ? n - 1 : n + 1;
        if (!sy.ignore) {
          for (size_t i = 0; i < n / 2; i++)
            screen_write_cell(&d.ctx[current], &gc);
          if (n % 2 == 0) {
            utf8_set(&gc.data, '[');
            screen_write_cell(&d.ctx[current], &gc);
          }
        }
        continue;
      }
      cp += n;
      // Half the run, rounded up: "##a" draws "#a" and "###a" draws "##a".
      for (size_t i = 0; i < (n + 1) / 2; i++)
        screen_write_cell(&d.ctx[current], &gc);
      continue;
    }

    struct utf8_data ud;
    format_draw_cell(&gc, base, &sy);
    // A sequence that is broken or cut off by the end of the text is not drawn. Reading resumes
    // one byte after its start, so valid characters behind the bad byte still appear.
    if (utf8_open(&ud, (unsigned char)*cp) == UTF8_RESULT_MORE) {
      const char *start = cp++;
      enum utf8_result more = UTF8_RESULT_MORE;
      while (*cp != '\0' && more == UTF8_RESULT_MORE)
        more = utf8_append(&ud, (unsigned char)*cp++);
      if (more == UTF8_RESULT_DONE) {
        utf8_copy(&gc.data, &ud);
        screen_write_cell(&d.ctx[current], &gc);
      } else
        cp = start + 1;
      continue;
    }
    // Also reached by a "#" that ends the text and by "#[" once directives are ignored, both drawn
    // as plain characters. Control bytes and stray high bytes draw nothing.
    if (*cp >= 0x20 && *cp <= 0x7e) {
      utf8_set(&gc.data, (unsigned char)*cp);
      screen_write_cell(&d.ctx[current], &gc);
    }
    cp++;
  }

  // A range still open at the end is not reported: only a directive closes one.
  for (int i = 0; i < TOTAL; i++) {
    screen_write_stop(&d.ctx[i]);
    log_debug("%s: width %s is %u", "format_draw", format_draw_part_names[i], fd_width(&d, i));
  }
  if (focus_start != -1 && focus_end != -1)
    log_debug("%s: focus %d-%d", "format_draw", focus_start, focus_end);

  // Painted over the full width before the layouts run, so the parts land on top and the fill
  // shows where nothing is copied. The last fill colour given wins.
  if (fill != -1) {
    memcpy(&gc, &grid_default_cell, sizeof gc);
    gc.bg = fill;
    screen_write_cursormove(octx, (int)d.ocx, (int)d.ocy, 0);
    for (unsigned int i = 0; i < available; i++)
      screen_write_cell(octx, &gc);
  }

  switch (list_align) {
  case STYLE_ALIGN_LEFT:
    format_draw_left(&d, available, focus_start, focus_end);
    break;
  case STYLE_ALIGN_CENTRE:
    format_draw_centre(&d, available, focus_start, focus_end);
    break;
  case STYLE_ALIGN_RIGHT:
    format_draw_right(&d, available, focus_start, focus_end);
    break;
  case STYLE_ALIGN_ABSOLUTE_CENTRE:
    format_draw_absolute_centre_list(&d, available, focus_start, focus_end);
    break;
  default:
    format_draw_none(&d, available);
    break;
  }

  if (srs != nullptr) {
    for (auto &fr : d.ranges) {
      // Ranges can still be unplaced here: those inside markers, which are copied without
      // format_draw_put, and those of a list that got no room.
      if (fr.part == -1 || !fr.placed)
        continue;
      struct style_range sr = {};
      sr.type = fr.type;
      sr.argument = fr.argument;
      memcpy(sr.string, fr.string, sizeof sr.string);
      sr.start = fr.start;
      sr.end = fr.end;
      srs->push_back(sr);
      log_debug("%s: range %d|%u at %u-%u", "format_draw", sr.type, sr.argument, sr.start,
                sr.end);
    }
  }

// Reached by the early exit too, so the screens are freed and the output cursor goes back to where
// it was on entry in either case.
out:
  for (int i = 0; i < TOTAL; i++)
    screen_free(&d.s[i]);
  screen_write_cursormove(octx, (int)d.ocx, (int)d.ocy, 0);
}

// Measuring and trimming.

// Reads one UTF-8 character at *cp; on success *cp is past it. A broken sequence leaves *cp at
// the byte that broke it (or past a lone byte) and answers 0.
static int format_utf8(const char **cp, struct utf8_data *ud) {
  const char *start = *cp;
  if (utf8_open(ud, (unsigned char)**cp) != UTF8_RESULT_MORE) {
    (*cp)++;
    return 0;
  }
  (*cp)++;
  enum utf8_result more = UTF8_RESULT_MORE;
  while (**cp != '\0' && more == UTF8_RESULT_MORE) {
    more = utf8_append(ud, (unsigned char)**cp);
    if (more == UTF8_RESULT_ERROR)
      break;
    (*cp)++;
  }
  if (more == UTF8_RESULT_DONE)
    return 1;
  if (*cp == start)
    (*cp)++;
  return 0;
}

// Counts columns by the rules format_draw uses for runs of "#". For "###[fg=red]x" the result is
// 2, one "#" and the "x".
unsigned int format_width(const char *expanded) {
  const char *cp = expanded;
  unsigned int width = 0;
  while (*cp != '\0') {
    if (*cp == '#') {
      size_t n = 1;
      while (cp[n] == '#')
        n++;
      if (cp[n] == '[') {
        // For an even run only the "#" characters are counted here; the "[" stays in the text and
        // is counted as a normal character on the next pass.
        width += (unsigned int)(n / 2);
        if (n % 2 == 1) {
          const char *end = format_skip(cp + n + 1, "]");
          // The drawer shows nothing of such a line, so its width is 0 as a whole.
          if (end == nullptr)
            return 0;
          cp = end + 1;
        } else
          cp += n;
        continue;
      }
      width += (unsigned int)((n + 1) / 2);
      cp += n;
      continue;
    }
    if ((unsigned char)*cp > 0x7f) {
      struct utf8_data ud;
      if (format_utf8(&cp, &ud))
        width += ud.width;
      continue;
    }
    if (*cp >= 0x20 && *cp <= 0x7e)
      width++;
    cp++;
  }
  return width;
}

// Appends to a trimmed result. A lone "#" written just before must not join with a following
// "#" or "[" (dropped control bytes can bring them together): it is doubled then, which draws
// the same single "#".
static void format_trim_put(std::string &out, long *lone, const char *s, size_t n) {
  if (n == 0)
    return;
  // For a "#", a control byte and a "[", the byte is dropped and the output becomes "##[", which
  // draws "#[" and does not open a directive.
  if (*lone != -1 && *lone == (long)out.size() - 1 && (s[0] == '#' || s[0] == '['))
    out += '#';
  *lone = -1;
  out.append(s, n);
}

// Writes one visible "#". From a longer run it is written as a pair, so the result draws the same
// count wherever the cut falls: "###a" becomes "####a", and both draw "##a". The lone mark is set
// after format_trim_put, which clears it.
static void format_trim_hash(std::string &out, long *lone, size_t run) {
  if (run == 1) {
    format_trim_put(out, lone, "#", 1);
    *lone = (long)out.size() - 1;
  } else
    format_trim_put(out, lone, "##", 2);
}

// Keeps the first limit columns. Reading stops once they are filled, so directives behind that
// point are not copied.
char *format_trim_left(const char *expanded, unsigned int limit) {
  if (*expanded == '\0' || limit == 0)
    return xstrdup("");
  std::string out;
  long lone = -1;
  unsigned int width = 0;
  const char *cp = expanded;
  while (*cp != '\0' && width < limit) {
    if (*cp == '#') {
      size_t n = 1;
      while (cp[n] == '#')
        n++;
      int directive = cp[n] == '[' && n % 2 == 1;
      unsigned int cols = (unsigned int)(cp[n] == '[' ? n / 2 : (n + 1) / 2);
      for (unsigned int i = 0; i < cols && width < limit; i++, width++)
        format_trim_hash(out, &lone, n);
      // The directive is copied from the last "#" of the run, as the pairs before it are already
      // written. If those filled the limit, the text ends here.
      if (directive && width < limit) {
        const char *end = format_skip(cp + n + 1, "]");
        if (end == nullptr)
          break;
        format_trim_put(out, &lone, cp + n - 1, end + 1 - (cp + n - 1));
        cp = end + 1;
      } else if (directive)
        break;
      else
        cp += n;
      continue;
    }
    if ((unsigned char)*cp > 0x7f) {
      const char *start = cp;
      struct utf8_data ud;
      if (format_utf8(&cp, &ud)) {
        // A wide character that would cross the limit ends the text, so the result can be one
        // column short.
        if (width + ud.width > limit)
          break;
        format_trim_put(out, &lone, start, cp - start);
        width += ud.width;
      }
      continue;
    }
    if (*cp >= 0x20 && *cp <= 0x7e) {
      format_trim_put(out, &lone, cp, 1);
      width++;
    }
    cp++;
  }
  return xstrdup(out.c_str());
}

// Keeps the last limit columns. Text that already fits is returned as an unchanged copy.
char *format_trim_right(const char *expanded, unsigned int limit) {
  unsigned int total = format_width(expanded);
  if (total <= limit)
    return xstrdup(expanded);
  // Columns to drop from the left. For "#[fg=red]abcdef" and a limit of 2 the total is 6 and skip
  // is 4, which gives "#[fg=red]ef".
  unsigned int skip = total - limit;
  std::string out;
  long lone = -1;
  unsigned int width = 0;
  const char *cp = expanded;
  while (*cp != '\0') {
    if (*cp == '#') {
      size_t n = 1;
      while (cp[n] == '#')
        n++;
      int directive = cp[n] == '[' && n % 2 == 1;
      unsigned int cols = (unsigned int)(cp[n] == '[' ? n / 2 : (n + 1) / 2);
      for (unsigned int i = 0; i < cols; i++, width++) {
        if (width >= skip)
          format_trim_hash(out, &lone, n);
      }
      // Directives are copied even inside the dropped columns, because the styles they set still
      // apply to the text that is kept.
      if (directive) {
        const char *end = format_skip(cp + n + 1, "]");
        if (end == nullptr)
          break;
        format_trim_put(out, &lone, cp + n - 1, end + 1 - (cp + n - 1));
        cp = end + 1;
      } else
        cp += n;
      continue;
    }
    if ((unsigned char)*cp > 0x7f) {
      const char *start = cp;
      struct utf8_data ud;
      if (format_utf8(&cp, &ud)) {
        // Decided by the first column of the character: a wide one that straddles the cut is
        // dropped whole, which leaves the result a column short.
        if (width >= skip)
          format_trim_put(out, &lone, start, cp - start);
        width += ud.width;
      }
      continue;
    }
    if (*cp >= 0x20 && *cp <= 0x7e) {
      if (width >= skip)
        format_trim_put(out, &lone, cp, 1);
      width++;
    }
    cp++;
  }
  return xstrdup(out.c_str());
}
