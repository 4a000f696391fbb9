// Geometry of floating cells: from command arguments with automatic cascading, from the split of
// a floating pane (a new pane's cell is taken in layout_split.cpp), when the window is resized
// and when a floating pane is resized. Sizes are the pane's content; a pane with border lines
// other than "none" has one border cell around it.
#include <algorithm>
#include <cstdlib>

#include "helper/base/xmalloc.h"
#include "helper/session/layout.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"

// The pane-border-lines choice that draws no border.
#define PANE_LINES_NONE 6

// Where cascading starts and how far each new floating pane moves from the last.
#define FLOAT_CASCADE_X 4
#define FLOAT_CASCADE_Y 2

// Returned as a number so that it drops straight into the sums below: content plus twice this is
// the outer size.
static int layout_border(int lines) {
  return lines == PANE_LINES_NONE ? 0 : 1;
}

// Sizes and offsets already in g are the starting values, an unset size becoming half the window's
// width or a quarter of its height. Arguments override them, and an offset still unset after that
// is cascaded. g is written only on success; a failure returns -1 with cause set.
int layout_floating_args_parse(struct cmdq_item *item, struct args *args, int lines,
                               struct window *w, struct layout_geometry *g, char **cause) {
  int b = layout_border(lines);
  long long sx = g->sx == LAYOUT_UNSET_SIZE ? w->sx / 2 : g->sx;
  long long sy = g->sy == LAYOUT_UNSET_SIZE ? w->sy / 4 : g->sy;
  long long x = g->xoff, y = g->yoff;
  int given_x = 0, given_y = 0;

  if (args != nullptr) {
    // Sizes carry no given pointer, which is what tells them from offsets when the border is taken
    // off. Offsets may be negative, so the window size is widened to a signed type before it is
    // negated.
    struct {
      u_char flag;
      long long minimum;
      long long maximum;
      long long base;
      long long *out;
      int *given;
    } fields[] = {
        {'x', 0, WINDOW_MAXIMUM, w->sx, &sx, nullptr},
        {'y', 0, WINDOW_MAXIMUM, w->sy, &sy, nullptr},
        {'X', -(long long)w->sx, w->sx, w->sx, &x, &given_x},
        {'Y', -(long long)w->sy, w->sy, w->sy, &y, &given_y},
    };
    for (auto &f : fields) {
      if (!records_services.arg_given(args, f.flag))
        continue;
      char *error = nullptr;
      long long value =
          records_services.arg_percentage(args, f.flag, f.minimum, f.maximum, f.base, item, &error);
      if (error != nullptr) {
        xasprintf(cause, "position %s", error);
        free(error);
        return -1;
      }
      // A size given with a border includes it.
      if (f.given == nullptr && b)
        value -= 2;
      *f.out = value;
      if (f.given != nullptr)
        *f.given = 1;
    }
  }

  // Zero means that no place has been handed out yet, so without floating panes the cascade starts
  // over.
  if (!window_has_floating_panes(w)) {
    w->next_float_x = 0;
    w->next_float_y = 0;
  }
  if (x == LAYOUT_UNSET_OFFSET) {
    // In a window 80 wide, bordered panes 40 wide land at 4, 8 and so on up to 36; then 40 + 1 +
    // 36 + 4 is 81, past the edge, and the next goes back to 4.
    if (w->next_float_x == 0 || sx + b + w->next_float_x + FLOAT_CASCADE_X > w->sx)
      w->next_float_x = FLOAT_CASCADE_X;
    else
      w->next_float_x += FLOAT_CASCADE_X;
    x = w->next_float_x;
  } else if (given_x && b)
    x++;
  // Rows follow the same rules as columns. An offset given as an argument names the corner of the
  // frame, so with a border 0 becomes 1, where the content starts; offsets that came in through g
  // are not shifted.
  if (y == LAYOUT_UNSET_OFFSET) {
    if (w->next_float_y == 0 || sy + b + w->next_float_y + FLOAT_CASCADE_Y > w->sy)
      w->next_float_y = FLOAT_CASCADE_Y;
    else
      w->next_float_y += FLOAT_CASCADE_Y;
    y = w->next_float_y;
  } else if (given_y && b)
    y++;

  // Taking off the border can leave nothing, as a given width of 2 does. Width is checked before
  // height because the row limit depends on it and the cast needs a positive number.
  if (sx < 1 || sx > WINDOW_MAXIMUM) {
    *cause = xstrdup("invalid width");
    return -1;
  }
  if (sy < 1 || sy > window_maximum_rows((unsigned int)sx)) {
    *cause = xstrdup("invalid height");
    return -1;
  }
  g->sx = (unsigned int)sx;
  g->sy = (unsigned int)sy;
  g->xoff = (int)x;
  g->yoff = (int)y;
  return 0;
}

// Puts a cell of the same size next to a floating one; where that would run into the window's
// margin, the two share the room there is. lc is moved or shrunk in place and g receives the new
// cell, but on failure both are left as they were.
int layout_split_floating_cell(struct layout_cell *lc, struct window *w,
                               struct layout_geometry *g, int lines, int flags, char **cause) {
  long long W = w->sx, H = w->sy;
  long long cw = lc->sx, ch = lc->sy, x = lc->xoff, y = lc->yoff;
  long long b = layout_border(lines);
  int horizontal = (flags & SPAWN_HORIZONTAL) != 0;
  int before = (flags & SPAWN_BEFORE) != 0;

  // Keep the pane clear of the window's edges.
  long long px = (x - b < 3) ? 3 + b : x;
  if (cw + b + px > W - 3)
    px = W - 3 - b - cw;
  long long py = (y <= b) ? 1 + b : y;
  if (ch + b + py > H - 1)
    py = H - 1 - b - ch;

  // Floating neighbours do not share a border line, so two border cells lie between their
  // contents.
  long long nx, ny;
  if (horizontal) {
    nx = before ? px - cw - 2 * b : px + cw + 2 * b;
    ny = py;
  } else {
    nx = px;
    ny = before ? py - ch - 2 * b : py + ch + 2 * b;
  }

  long long pw = cw, ph = ch, nw = cw, nh = ch;
  // No room on the left: the span from the margin to the pane's right end is shared. With a
  // border, px 20 and cw 30, s is 44, so the new pane takes columns 4 to 25 and the old one 28 to
  // 49, its right end unmoved. An odd s gives the new pane the extra column.
  if (nx - b <= 2) {
    long long s = cw + px - 3 - 3 * b, half = (s + 1) / 2;
    nw = half;
    nx = 3 + b;
    pw = half - s % 2;
    px = 3 + 3 * b + half;
  } else if (nx + cw + b > W - 3) {
    long long s = W - 3 - px - 3 * b, half = (s + 1) / 2;
    pw = half;
    nw = (s % 2 == 0) ? half : half - 1;
    nx = px + 2 * b + half;
  } else {
    long long t = H - 1 - py - 3 * b, halfv = (t + 1) / 2;
    // No room below: with a border, H 24, py 10 and ch 10, t is 10, so the old pane keeps rows 10
    // to 14 and the new one gets 17 to 21.
    if (ny + ch + b > H - 1) {
      ny = py + 2 * b + halfv;
      nh = (t % 2 == 0) ? halfv : halfv - 1;
      ph = halfv;
    }
    // No room above: u still counts the free top row, hence the - 1 in ph. With a border, py 5 and
    // ch 10, u is 12, giving the new pane rows 2 to 7 and the old one 10 to 14.
    if (ny <= b) {
      long long u = py + ch - 3 * b, q = u / 2;
      ny = 1 + b;
      nh = q;
      ph = q + u % 2 - 1;
      py = q + (b ? 4 : 1);
    }
  }

  // The new pane fills the other axis and reaches from its neighbour to the margin. The offsets
  // are those adjusted above, so a pane that was halved stays halved.
  if (flags & SPAWN_FULLSIZE) {
    if (horizontal) {
      nh = H - 2 - 2 * b;
      ny = 1 + b;
      if (before) {
        nw = px - 3 - 3 * b;
        nx = 3 + b;
      } else
        nw = W - 3 - b - nx;
    } else {
      nw = W - 6 - 2 * b;
      nx = 3 + b;
      if (before) {
        nh = py - (b ? 4 : 1);
        ny = 1 + b;
      } else
        nh = H - 1 - b - ny;
    }
  }

  // In windows only a few cells wide the formulas go below zero as well as to zero.
  if (nw <= 0 || nh <= 0 || pw <= 0 || ph <= 0 || nw > WINDOW_MAXIMUM ||
      nh > window_maximum_rows((unsigned int)nw)) {
    *cause = xstrdup("no space for a new pane");
    return -1;
  }
  layout_set_size(lc, (unsigned int)pw, (unsigned int)ph, (int)px, (int)py);
  g->sx = (unsigned int)nw;
  g->sy = (unsigned int)nh;
  g->xoff = (int)nx;
  g->yoff = (int)ny;
  return 0;
}

static struct layout_cell *layout_add_floating_after(struct window *w, struct layout_cell *lc,
                                                     struct layout_geometry *g) {
  if (lc == nullptr) {
    struct layout_cell *lcnew = layout_create_cell(nullptr);
    lcnew->flags |= LAYOUT_CELL_FLOATING;
    layout_set_size(lcnew, g->sx, g->sy, g->xoff, g->yoff);
    w->layout_root = lcnew;
    return lcnew;
  }
  // A cell without a parent has no list to take a sibling, so it is first wrapped in a node; the
  // parent must be read after that.
  if (lc->parent == nullptr)
    layout_replace_with_node(w, lc, LAYOUT_TOPBOTTOM);
  struct layout_cell *lcparent = lc->parent;
  struct layout_cell *lcnew = layout_create_cell(lcparent);
  lcnew->flags |= LAYOUT_CELL_FLOATING;
  layout_set_size(lcnew, g->sx, g->sy, g->xoff, g->yoff);
  auto it = std::find(lcparent->cells.begin(), lcparent->cells.end(), lc);
  lcparent->cells.insert(it + 1, lcnew);
  return lcnew;
}

// Without a pane the new cell goes beside the whole root. The returned cell has no pane yet; the
// caller assigns it.
struct layout_cell *layout_floating_pane(struct window *w, struct window_pane *wp,
                                         struct layout_geometry *g) {
  return layout_add_floating_after(w, wp != nullptr ? wp->layout_cell : w->layout_root, g);
}

// Sizes only shrink here, so a window that grows again does not restore them. Cells are changed,
// not the panes' own sizes.
void layout_fit_floating_cells(struct window *w, unsigned int sx, unsigned int sy) {
  for (struct window_pane *wp : w->z_order) {
    struct layout_cell *lc = wp->layout_cell;
    if (lc == nullptr || !(lc->flags & LAYOUT_CELL_FLOATING))
      continue;
    long long b = layout_border(window_pane_get_pane_lines(wp));
    long long W = sx, H = sy;
    long long aw = W < 2 * b ? 0 : W - 2 * b;
    long long ah = H < 2 * b ? 0 : H - 2 * b;
    long long nw = std::max(1LL, aw >= lc->sx ? (long long)lc->sx : aw);
    long long nh = std::max(1LL, ah >= lc->sy ? (long long)lc->sy : ah);
    // A cell past the edge is pulled back until its border touches it: 40 wide at 60 in a window
    // of 80 moves to 39. One that fills the window starts right after its border.
    long long x = lc->xoff, y = lc->yoff;
    if (nw + b + x > W)
      x = (nw + 2 * b < W) ? W - b - nw : b;
    if (nh + b + y > H)
      y = (nh + 2 * b < H) ? H - b - nh : b;
    layout_set_size(lc, (unsigned int)nw, (unsigned int)nh, (int)x, (int)y);
  }
}

// The far edge moves and the offset stays. A size of 3 or more includes the border, so 10 gives 8
// columns of content; 1 and 2 are taken as content, since nothing would be left of them.
int layout_resize_floating_pane_to(struct window_pane *wp, enum layout_type type,
                                   unsigned int size, char **cause) {
  struct layout_cell *lc = wp->layout_cell;
  if (lc == nullptr || !(lc->flags & LAYOUT_CELL_FLOATING)) {
    *cause = xstrdup("pane is not floating");
    return -1;
  }
  long long content = size;
  if (window_pane_get_pane_lines(wp) != PANE_LINES_NONE && size >= 3)
    content = (long long)size - 2;
  if (content < 1 || content > WINDOW_MAXIMUM ||
      (type == LAYOUT_LEFTRIGHT ? lc->sy > window_maximum_rows((unsigned int)content)
                                : content > window_maximum_rows(lc->sx))) {
    *cause = xstrdup("size is too big or too small");
    return -1;
  }
  if (type == LAYOUT_LEFTRIGHT)
    lc->sx = (unsigned int)content;
  else
    lc->sy = (unsigned int)content;
  return 0;
}

int layout_resize_floating_pane(struct window_pane *wp, enum layout_type type, int change,
                                int opposite, char **cause) {
  struct layout_cell *lc = wp->layout_cell;
  if (lc == nullptr || !(lc->flags & LAYOUT_CELL_FLOATING)) {
    *cause = xstrdup("pane is not floating");
    return -1;
  }
  if (change == 0)
    return 0;
  // Signed arithmetic lets 5 columns with a change of -10 come out as -5 and be refused instead of
  // wrapping to a huge size.
  long long size = (type == LAYOUT_LEFTRIGHT ? lc->sx : lc->sy) + (long long)change;
  if (size < 1 || size > WINDOW_MAXIMUM ||
      (type == LAYOUT_LEFTRIGHT ? lc->sy > window_maximum_rows((unsigned int)size)
                                : size > window_maximum_rows(lc->sx))) {
    *cause = xstrdup("change is too big or too small");
    return -1;
  }
  // With opposite set the near edge moves: 20 columns at offset 10, changed by 5, become 25 at
  // offset 5, and the right end stays at 30.
  if (type == LAYOUT_LEFTRIGHT) {
    lc->sx = (unsigned int)size;
    if (opposite)
      lc->xoff -= change;
  } else {
    lc->sy = (unsigned int)size;
    if (opposite)
      lc->yoff -= change;
  }
  return 0;
}
