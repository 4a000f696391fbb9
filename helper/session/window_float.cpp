// Floating and modal panes: the z-order, the hit test that maps a window position to a pane, the
// overlap test, z-indexes, and the visible ranges of one line of a pane that no pane above covers.
// A pane's outer extent includes the columns its scrollbar reserves beside it.
#include <algorithm>

#include "helper/format/options.h"
#include "helper/session/layout.h"
#include "helper/session/window.h"

// The pane-border-lines choice that draws no border.
#define PANE_LINES_NONE 6
// pane-border-status "top".
#define PANE_STATUS_TOP 1

// The list handed out for calls without a pane; valid until the next such call.
static struct visible_ranges window_scratch_ranges;

int window_has_floating_panes(struct window *w) {
  for (struct window_pane *wp : w->panes) {
    if (window_pane_is_floating(wp))
      return 1;
  }
  return 0;
}

// A pane hidden by a zoom has no layout cell and so does not count as floating here;
// window_pane_is_floating_with_hidden also looks at the saved cell.
int window_pane_is_floating(struct window_pane *wp) {
  return wp->layout_cell != nullptr && (wp->layout_cell->flags & LAYOUT_CELL_FLOATING);
}

int window_pane_is_floating_with_hidden(struct window_pane *wp) {
  if (window_pane_is_floating(wp))
    return 1;
  return wp->saved_layout_cell != nullptr &&
         (wp->saved_layout_cell->flags & LAYOUT_CELL_FLOATING);
}

// Zooming takes the layout cell away from the hidden panes, so a pane is hidden only if the window
// is zoomed and the cell is missing.
int window_pane_is_visible(struct window_pane *wp) {
  return !(wp->window->flags & WINDOW_ZOOMED) || wp->layout_cell != nullptr;
}

int window_get_pane_lines(struct window *w) {
  return (int)options_get_number(w->options, "pane-border-lines");
}

int window_pane_get_pane_lines(struct window_pane *wp) {
  if (window_pane_is_floating(wp))
    return (int)options_get_number(wp->options, "pane-border-lines");
  return window_get_pane_lines(wp->window);
}

// The pane's outer left column and its outer width, its scrollbar's columns included.
int window_pane_outer_left(struct window_pane *wp) {
  // With scrollbars on the left the reserved columns lie before xoff: xoff 10 and a reserve of 2
  // give 8. On the right they only widen the pane.
  if (wp->window->pane_scrollbars_pos == PANE_SCROLLBARS_LEFT)
    return wp->xoff - window_pane_scrollbar_reserve(wp);
  return wp->xoff;
}

static int window_pane_outer_width(struct window_pane *wp) {
  return (int)wp->sx + window_pane_scrollbar_reserve(wp);
}

// Borders count as part of the pane. For xoff 10, 20 columns and no scrollbar, a tiled pane takes
// columns 10 to 30, its right border included. A bordered floating pane takes 9 to 30, with
// borders on all four sides, and one without borders takes 10 to 29.
int window_pane_contains(struct window_pane *wp, int x, int y) {
  if (!window_pane_is_visible(wp))
    return 0;
  int left = window_pane_outer_left(wp), right = left + window_pane_outer_width(wp);
  int top = wp->yoff, bottom = wp->yoff + (int)wp->sy;
  if (!window_pane_is_floating(wp))
    return x >= left && x <= right && y >= top && y <= bottom;
  if (window_pane_get_pane_lines(wp) == PANE_LINES_NONE)
    return x >= left && x < right && y >= top && y < bottom;
  return x >= left - 1 && x <= right && y >= top - 1 && y <= bottom;
}

struct window_pane *window_get_active_at(struct window *w, int x, int y) {
  int status = (int)options_get_number(w->options, "pane-border-status");

  // While a modal pane is up no other pane can be hit, so a position beside it gives nullptr.
  if (w->modal != nullptr)
    return window_pane_contains(w->modal, x, y) ? w->modal : nullptr;

  for (struct window_pane *wp : w->z_order) {
    if (window_pane_is_floating(wp) && window_pane_contains(wp, x, y))
      return wp;
  }
  // With status lines at the top, one row is both the bottom border of the upper pane and the
  // status line of the lower one: a pane at row 1 with 10 lines ends on row 11, where the pane at
  // row 12 has its status line. Looking for status lines first gives that row to the lower pane,
  // whatever the z-order.
  if (status == PANE_STATUS_TOP) {
    for (struct window_pane *wp : w->z_order) {
      if (window_pane_is_floating(wp) || !window_pane_is_visible(wp))
        continue;
      int left = window_pane_outer_left(wp);
      if (x >= left && x <= left + window_pane_outer_width(wp) && y == wp->yoff - 1)
        return wp;
    }
  }
  for (struct window_pane *wp : w->z_order) {
    if (!window_pane_is_visible(wp))
      continue;
    if (window_pane_is_floating(wp)) {
      if (window_pane_contains(wp, x, y))
        return wp;
      continue;
    }
    int top = status == PANE_STATUS_TOP ? wp->yoff - 1 : wp->yoff;
    int left = window_pane_outer_left(wp);
    if (x >= left && x <= left + window_pane_outer_width(wp) && y >= top &&
        y <= wp->yoff + (int)wp->sy)
      return wp;
  }
  return nullptr;
}

// Only wp's border is counted, not that of other. A bordered wp at column 10 with 20 columns
// reaches column 30, so it overlaps a pane that starts at 30 but not one that starts at 31.
int window_pane_floating_overlaps(struct window_pane *wp, struct window_pane *other) {
  if (!window_pane_is_floating(wp))
    return 0;
  int b = window_pane_get_pane_lines(wp) != PANE_LINES_NONE;
  int left = window_pane_outer_left(wp), oleft = window_pane_outer_left(other);
  return left - b < oleft + window_pane_outer_width(other) &&
         left + window_pane_outer_width(wp) + b > oleft &&
         wp->yoff - b < other->yoff + (int)other->sy && wp->yoff + (int)wp->sy + b > other->yoff;
}

// Counts the floating panes in front of wp, plus one for a tiled pane. Two floating panes followed
// by two tiled ones get 0, 1, 3 and 3. A pane missing from the z-order gives -1 and leaves *out
// unset.
int window_pane_zindex(struct window_pane *wp, unsigned int *out) {
  unsigned int floating = 0;
  for (struct window_pane *loop : wp->window->z_order) {
    if (loop == wp) {
      *out = window_pane_is_floating(wp) ? floating : floating + 1;
      return 0;
    }
    if (window_pane_is_floating(loop))
      floating++;
  }
  return -1;
}

static struct visible_ranges *window_ranges_none(struct visible_ranges *r) {
  if (r == nullptr) {
    r = &window_scratch_ranges;
    if (r->ranges.empty())
      r->ranges.resize(1);
  }
  // used tells how many entries count, not the size of the vector, which may hold stale ones.
  r->used = 0;
  return r;
}

// Cuts the covered columns [left, right] out of every range.
static void window_ranges_cut(struct visible_ranges *r, int left, int right) {
  // An entry that is covered whole stays in the list with nx 0, so readers have to skip empty
  // entries.
  for (unsigned int i = 0; i < r->used; i++) {
    struct visible_range &vr = r->ranges[i];
    if (vr.nx == 0)
      continue;
    int start = (int)vr.px, end = (int)(vr.px + vr.nx) - 1;
    if (right < start || left > end)
      continue;
    if (left <= start && right >= end)
      vr.nx = 0;
    else if (start < left && right >= end)
      vr.nx = (unsigned int)(left - start);
    else if (left <= start && right < end) {
      vr.px = (unsigned int)right + 1;
      vr.nx = (unsigned int)(end - right);
    } else {
      // A cut in the middle splits the range: 0 to 79 without 20 to 39 leaves 20 columns from 0
      // and 40 from 40. vr has to be shortened before the insert, which may move the vector's
      // storage and leave the reference dangling. The step past the new entry is fine because it
      // starts right of the cut.
      vr.nx = (unsigned int)(left - start);
      struct visible_range after = {(unsigned int)right + 1, (unsigned int)(end - right)};
      r->ranges.insert(r->ranges.begin() + i + 1, after);
      r->used++;
      i++;
    }
  }
}

// Without r the result is kept in the pane and is overwritten by the next such call for it. A list
// passed in for a pane is cut in place.
struct visible_ranges *window_visible_ranges(struct window_pane *wp, int x, int y, int width,
                                             struct visible_ranges *r) {
  if (y < 0 || width <= 0)
    return window_ranges_none(r);
  if (x < 0) {
    if (width <= -x)
      return window_ranges_none(r);
    // Drops the part left of the window: x -5 with width 20 becomes x 0 with width 15.
    width += x;
    x = 0;
  }
  if (wp == nullptr) {
    if (r != nullptr)
      return r;
    r = &window_scratch_ranges;
    r->ranges.assign(1, {(unsigned int)x, (unsigned int)width});
    r->used = 1;
    return r;
  }

  struct window *w = wp->window;
  if ((unsigned int)y >= w->sy || (unsigned int)x >= w->sx)
    return window_ranges_none(r);
  if (r == nullptr) {
    r = &wp->ranges;
    r->ranges.assign(1, {(unsigned int)x, std::min((unsigned int)width, w->sx - (unsigned int)x)});
    r->used = 1;
  }

  // From the bottom up: only panes above this one cover it.
  auto &z = w->z_order;
  // The front of z_order is the top, so the reverse walk passes the panes below wp first and then
  // meets those above. A pane not in the list is left uncut.
  auto it = std::find(z.rbegin(), z.rend(), wp);
  if (it == z.rend())
    return r;
  for (++it; it != z.rend(); ++it) {
    struct window_pane *above = *it;
    if (!window_pane_is_visible(above))
      continue;
    int floating = window_pane_is_floating(above);
    int bordered = !floating || window_pane_get_pane_lines(above) != PANE_LINES_NONE;
    int top, bottom;
    if (bordered) {
      // The border adds a row above and one below: yoff 5 with 10 lines covers rows 4 to 15, or 5
      // to 14 without a border. A pane at row 0 has no row above it, so the top stays 0.
      top = std::max(above->yoff, 1) - 1;
      bottom = above->yoff + (int)above->sy;
    } else {
      top = above->yoff;
      bottom = above->yoff + (int)above->sy - 1;
    }
    if (y < top || y > bottom)
      continue;
    // The border rows of a tiled pane are shared with its neighbours and so do not cover them.
    if (!floating && (y == top || y == bottom))
      continue;

    int left, right;
    if (bordered) {
      int reserve = window_pane_scrollbar_reserve(above);
      if (w->pane_scrollbars_pos == PANE_SCROLLBARS_LEFT) {
        // The scrollbar and the border widen the covered span: xoff 10, 20 columns and a reserve
        // of 2 cover 7 to 30 with the scrollbar on the left, and 9 to 32 with it on the right.
        left = std::max(above->xoff - reserve - 1, 0);
        right = above->xoff + (int)above->sx;
      } else {
        left = std::max(above->xoff, 1) - 1;
        right = above->xoff + (int)above->sx + reserve;
      }
      if (right < 0)
        continue;
    } else {
      if (above->xoff + (int)above->sx < 1)
        continue;
      left = std::max(above->xoff, 0);
      right = std::min(above->xoff + (int)above->sx, (int)w->sx) - 1;
    }
    if (right > (int)w->sx - 1)
      right = (int)w->sx - 1;
    window_ranges_cut(r, left, right);
  }
  return r;
}

// A null list means nothing is covered, while a list with used 0 means nothing is visible.
int window_position_is_visible(struct visible_ranges *r, unsigned int x) {
  if (r == nullptr)
    return 1;
  for (unsigned int i = 0; i < r->used; i++) {
    if (r->ranges[i].nx != 0 && x >= r->ranges[i].px && x < r->ranges[i].px + r->ranges[i].nx)
      return 1;
  }
  return 0;
}
