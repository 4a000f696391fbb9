// Changing the shape of the tiled tree: splitting a pane or the whole window for a new pane (and
// the cell of a new floating pane, which takes the zoom the same way), removing a cell and giving
// its space to a neighbour, taking a cell out of the tiled tree and back in, and spreading the
// panes of a node evenly.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/session/layout.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"

// Keeps one rule through every change to the tiled tree: along a node's direction, the sizes of
// its tiled children plus one border between neighbours add up to the node's size, and across it
// each child is as large as the node. A split checks for room, works out the two sizes and links
// in a cell that has no pane yet; the caller attaches one. layout_share computes proportional
// sizes both for the check before a full-size split and for the split itself, so the two agree.
// Cells that leave pass their space on through layout_give_space. Offsets and pane sizes are often
// settled afterwards, by layout_fix_offsets and layout_fix_panes.
static void layout_set_size_in(struct layout_cell *lc, enum layout_type type, unsigned int size) {
  if (type == LAYOUT_LEFTRIGHT)
    lc->sx = size;
  else
    lc->sy = size;
}

static enum layout_type layout_other(enum layout_type type) {
  return type == LAYOUT_LEFTRIGHT ? LAYOUT_TOPBOTTOM : LAYOUT_LEFTRIGHT;
}

// The window a cell belongs to, through any pane below it.
static struct window *layout_cell_window(struct layout_cell *lc) {
  // A new cell has no pane yet, so a leaf can give null; the search then goes on with its
  // siblings. Callers must cope with null for the whole tree.
  if (lc->type == LAYOUT_WINDOWPANE)
    return lc->wp != nullptr ? lc->wp->window : nullptr;
  for (struct layout_cell *child : lc->cells) {
    struct window *w = layout_cell_window(child);
    if (w != nullptr)
      return w;
  }
  return nullptr;
}

// The sibling that takes a leaving cell's space: the nearest tiled one before it when the cell
// is its parent's last child, else the nearest after it; failing that, the other way.
static struct layout_cell *layout_giving_neighbour(struct layout_cell *lc) {
  auto &cells = lc->parent->cells;
  long pos = std::find(cells.begin(), cells.end(), lc) - cells.begin();
  long n = (long)cells.size();
  auto find = [&](long step) -> struct layout_cell * {
    for (long i = pos + step; i >= 0 && i < n; i += step) {
      // Floating cells and nodes without tiled panes hold no tiled space, so they are passed over.
      if (layout_cell_has_tiled_child(cells[(size_t)i]))
        return cells[(size_t)i];
    }
    return nullptr;
  };
  // With children A, B and C, B gives its space to C, and C, being last, to B. If C is floating, B
  // finds nothing after it and turns to A.
  long first = (pos == n - 1) ? -1 : 1;
  struct layout_cell *found = find(first);
  if (found == nullptr)
    found = find(-first);
  return found;
}

int layout_split_check_space(struct window_pane *wp, struct layout_cell *lc,
                             enum layout_type type) {
  if (lc->flags & LAYOUT_CELL_FLOATING)
    fatalx("floating cells cannot be split");
  struct window *w = wp != nullptr ? wp->window : layout_cell_window(lc);
  switch (type) {
  case LAYOUT_TOPBOTTOM: {
    // One row for each half and one for the border between them.
    unsigned int minimum = 3;
    if (w != nullptr &&
        layout_add_horizontal_border(w->layout_root, lc, window_get_pane_status(w)))
      minimum = 4;
    return lc->sy >= minimum;
  }
  case LAYOUT_LEFTRIGHT:
    return lc->sx >= 3;
  default:
    fatalx("bad layout type");
  }
}

// The results go by position, not by age: first is the left or top part and new_size the other
// one. With before set, the new pane therefore gets first, and new_size is what the old pane
// keeps. For 80 columns and size 20 that is 59 and 20, or with before 20 and 59. The cell must
// measure at least 3, as layout_split_check_space makes sure.
void layout_split_sizes(struct layout_cell *lc, int size, int before, enum layout_type type,
                        unsigned int *first, unsigned int *new_size, unsigned int *total) {
  // Signed and wide, so that a size near INT_MAX or larger than the cell gives a negative number
  // instead of wrapping.
  long long t = layout_size_in(lc, type);
  long long n;
  if (size < 0)
    n = (t + 1) / 2 - 1;
  else if (before)
    n = t - size - 1;
  else
    n = size;
  // A size that leaves the old part nothing becomes the smallest split there is.
  if (n <= 0)
    n = 1;
  else
    n = std::min(n, t - 2);
  *total = (unsigned int)t;
  *new_size = (unsigned int)n;
  *first = (unsigned int)(t - n - 1);
}

// The tiled children of a node of this direction and the sizes they get when the node becomes
// size: each in proportion to its old share, but never below its own minimum (its size less its
// slack) and always leaving the children after it their minimums and one border each; the last
// child takes what remains. False when the children cannot fit at all.
static bool layout_share(struct window *w, struct layout_cell *lc, unsigned int size,
                         std::vector<struct layout_cell *> &tiled,
                         std::vector<long long> &sizes) {
  enum layout_type type = lc->type;
  std::vector<long long> minimum;
  long long old_total = 0;
  for (struct layout_cell *child : lc->cells) {
    if (!layout_cell_has_tiled_child(child))
      continue;
    tiled.push_back(child);
    long long child_size = layout_size_in(child, type);
    // Without a window the slack is unknown and taken as 0, so the child's present size becomes
    // its minimum and it cannot shrink.
    long long slack = w != nullptr ? layout_cell_slack(w, child, type) : 0;
    minimum.push_back(std::max(1LL, child_size - slack));
    old_total += child_size;
  }
  // With nothing to share out, both lists stay empty and any size above zero will do.
  if (tiled.empty())
    return size > 0;
  // The old total includes the borders, to match size, which includes them too.
  old_total += (long long)tiled.size() - 1;

  // What the children after each one need at least, borders included.
  std::vector<long long> after(tiled.size() + 1, 0);
  // Filled from the back; after[i] counts child i itself as well. Minimums of 1, 3 and 1 give
  // after[2] = 1, after[1] = 5 and after[0] = 7, the least the whole node can be.
  for (size_t i = tiled.size(); i-- > 0;)
    after[i] = after[i + 1] + minimum[i] + (i + 1 < tiled.size() ? 1 : 0);
  if ((long long)size < after[0])
    return false;

  long long remaining = size;
  for (size_t i = 0; i < tiled.size(); i++) {
    long long new_size;
    if (i == tiled.size() - 1)
      new_size = remaining;
    else {
      long long child_size = layout_size_in(tiled[i], type);
      // Children of 10, 29 and 39 in a node going from 80 to 40 get 40 * 10 / 80 = 5 and 40 * 29 /
      // 80 = 14. The last takes 40 - 6 - 15 = 19, which absorbs the rounding.
      new_size = old_total != 0 ? (long long)size * child_size / old_total : 1;
      // The extra 1 is the border between this child and the next.
      long long upper = remaining - after[i + 1] - 1;
      new_size = std::max(minimum[i], std::min(new_size, upper));
    }
    if (new_size < minimum[i])
      return false;
    sizes.push_back(new_size);
    remaining -= new_size + 1;
  }
  return true;
}

static int layout_can_resize_to1(struct window *w, struct layout_cell *lc, enum layout_type type,
                                 unsigned int size) {
  if (lc->type == LAYOUT_WINDOWPANE)
    return size > 0;
  // Across its direction a node hands the full size to each child, so nothing is shared out and
  // the nodes below are asked about the same size.
  if (lc->type != type) {
    for (struct layout_cell *child : lc->cells) {
      if (child->type != LAYOUT_WINDOWPANE && !layout_can_resize_to1(w, child, type, size))
        return 0;
    }
    return 1;
  }
  std::vector<struct layout_cell *> tiled;
  std::vector<long long> sizes;
  if (!layout_share(w, lc, size, tiled, sizes))
    return 0;
  // Fitting at this level is not enough: each child must also be able to take the very share it
  // would be given.
  for (size_t i = 0; i < tiled.size(); i++) {
    if (!layout_can_resize_to1(w, tiled[i], type, (unsigned int)sizes[i]))
      return 0;
  }
  return 1;
}

int layout_can_resize_to(struct layout_cell *lc, enum layout_type type, unsigned int size) {
  return layout_can_resize_to1(layout_cell_window(lc), lc, type, size);
}

// Expects the node to have its new size already and scales the tiled children to it. Offsets along
// the node's direction are not touched, so layout_fix_offsets has to follow.
void layout_distribute_children(struct layout_cell *lc) {
  if (lc->type == LAYOUT_WINDOWPANE)
    return;
  enum layout_type type = lc->type;
  std::vector<struct layout_cell *> tiled;
  std::vector<long long> sizes;
  // Callers check first (layout_can_resize_to); a node that cannot fit is left as it is.
  if (!layout_share(layout_cell_window(lc), lc, layout_size_in(lc, type), tiled, sizes))
    return;
  for (size_t i = 0; i < tiled.size(); i++) {
    struct layout_cell *child = tiled[i];
    layout_set_size_in(child, type, (unsigned int)sizes[i]);
    if (type == LAYOUT_LEFTRIGHT) {
      child->sy = lc->sy;
      child->yoff = lc->yoff;
    } else {
      child->sx = lc->sx;
      child->xoff = lc->xoff;
    }
    // Goes last, because the call reads the sizes just set on the child.
    layout_distribute_children(child);
  }
}

// Returns the new cell, still without a pane, or null when there is no room; the tree is unchanged
// in that case, since the checks come before the first change.
struct layout_cell *layout_split_pane(struct window_pane *wp, enum layout_type type, int size,
                                      int flags) {
  struct window *w = wp->window;
  int full_size = (flags & SPAWN_FULLSIZE) != 0;
  int before = (flags & SPAWN_BEFORE) != 0;

  struct layout_cell *lc = full_size ? w->layout_root : wp->layout_cell;
  if (lc == nullptr)
    return nullptr;
  // Copied now, because lc itself is resized before its old place and size are last needed.
  unsigned int sx = lc->sx, sy = lc->sy;
  int xoff = lc->xoff, yoff = lc->yoff;
  if (!layout_split_check_space(wp, lc, type))
    return nullptr;

  unsigned int first, new_size, total;
  layout_split_sizes(lc, size, before, type, &first, &new_size, &total);

  struct layout_cell *lcnew;
  if (full_size) {
    // What the existing panes keep together: the second part when the new pane goes first,
    // otherwise the first.
    unsigned int keep = before ? new_size : first;
    if (!layout_can_resize_to(lc, type, keep))
      return nullptr;
    // The root already runs this way, so the new cell becomes one more child of it. The root is
    // shrunk for a moment to make the children scale down, then gets its full size back. The new
    // cell is created after that, or it would take part in the sharing. For 80 columns and size 20
    // the old children share 59 and the new one gets 80 - 59 - 1 = 20.
    if (lc->type == type) {
      layout_set_size_in(lc, type, keep);
      layout_distribute_children(lc);
      layout_set_size_in(lc, type, total);

      lcnew = layout_create_cell(lc);
      if (before)
        lc->cells.insert(lc->cells.begin(), lcnew);
      else
        lc->cells.push_back(lcnew);
      if (type == LAYOUT_LEFTRIGHT)
        layout_set_size(lcnew, total - keep - 1, lc->sy, 0, 0);
      else
        layout_set_size(lcnew, lc->sx, total - keep - 1, 0, 0);
      layout_fix_offsets(w);
      return lcnew;
    }
  }

  // A parent that already runs this way takes the new cell as a sibling of lc, which avoids a node
  // nested in one of the same direction.
  if (!full_size && lc->parent != nullptr && lc->parent->type == type) {
    struct layout_cell *lcparent = lc->parent;
    lcnew = layout_create_cell(lcparent);
    auto it = std::find(lcparent->cells.begin(), lcparent->cells.end(), lc);
    lcparent->cells.insert(before ? it : it + 1, lcnew);
  } else {
    // Otherwise a new node takes lc's place, with lc and the new cell as its two children. A
    // full-size split across the root's direction comes here too.
    struct layout_cell *lcparent = layout_replace_with_node(w, lc, type);
    lcnew = layout_create_cell(lcparent);
    if (before)
      lcparent->cells.insert(lcparent->cells.begin(), lcnew);
    else
      lcparent->cells.push_back(lcnew);
  }

  struct layout_cell *lc1 = before ? lcnew : lc;
  struct layout_cell *lc2 = before ? lc : lcnew;
  if (type == LAYOUT_LEFTRIGHT) {
    layout_set_size(lc1, first, sy, xoff, yoff);
    // The second part starts one past the first, leaving room for the border.
    layout_set_size(lc2, new_size, sy, xoff + (int)first + 1, yoff);
  } else {
    layout_set_size(lc1, sx, first, xoff, yoff);
    layout_set_size(lc2, sx, new_size, xoff, yoff + (int)first + 1);
  }

  // In a full-size split lc is the old root, and everything below it still has the old sizes. In
  // the other case it is the cell of wp and has nothing below it.
  if (full_size) {
    layout_distribute_children(lc);
    layout_fix_offsets(w);
  } else
    layout_make_leaf(lc, wp);
  return lcnew;
}

struct layout_cell *layout_get_tiled_cell(struct cmdq_item *item, struct args *args,
                                          struct window *w, struct window_pane *wp, int flags,
                                          char **cause) {
  // A floating pane hidden by a zoom floats again once the zoom below is undone.
  if (window_pane_is_floating_with_hidden(wp)) {
    *cause = xstrdup("can't split a floating pane");
    return nullptr;
  }

  int horizontal = (flags & SPAWN_HORIZONTAL) != 0;
  unsigned int base;
  // Percentages are of the window for a full-size split and of the pane otherwise.
  if (flags & SPAWN_FULLSIZE)
    base = horizontal ? w->sx : w->sy;
  else
    base = horizontal ? wp->sx : wp->sy;

  int size = -1;
  if (args != nullptr &&
      (records_services.arg_given(args, 'l') || records_services.arg_given(args, 'p'))) {
    char *error = nullptr;
    long long value;
    // When both are given, 'l' wins. 'p' is a plain percentage: 25 of 80 columns is 20.
    if (records_services.arg_given(args, 'l'))
      value = records_services.arg_percentage(args, 'l', 0, INT_MAX, base, item, &error);
    else {
      value = records_services.arg_number(args, 'p', 0, 100, &error);
      if (error == nullptr)
        value = (long long)base * value / 100;
    }
    if (error != nullptr) {
      xasprintf(cause, "invalid tiled geometry %s", error);
      free(error);
      return nullptr;
    }
    size = (int)value;
  }

  // Comes after the arguments are parsed, so a bad size leaves the zoom alone, and before the
  // split, which must work on the unzoomed tree.
  if (window_active_pane_is_over_zoom(w))
    window_push_zoom(w, 0, 1);
  else
    window_push_zoom(w, 0, (flags & SPAWN_ZOOM) != 0);

  struct layout_cell *lc =
      layout_split_pane(wp, horizontal ? LAYOUT_LEFTRIGHT : LAYOUT_TOPBOTTOM, size, flags);
  if (lc == nullptr) {
    *cause = xstrdup("no space for a new pane");
    return nullptr;
  }
  return lc;
}

struct layout_cell *layout_get_floating_cell(struct cmdq_item *item, struct args *args,
                                             int lines, struct window *w,
                                             struct window_pane *wp, int flags, char **cause) {
  // Starts out unset; the geometry then comes either from splitting the floating cell of wp or
  // from the arguments. Either way a failure returns before the zoom is touched.
  struct layout_geometry g = {LAYOUT_UNSET_SIZE, LAYOUT_UNSET_SIZE, LAYOUT_UNSET_OFFSET,
                              LAYOUT_UNSET_OFFSET};
  if (flags & SPAWN_FLOATSPLIT) {
    if (wp->layout_cell == nullptr) {
      *cause = xstrdup("no space for a new pane");
      return nullptr;
    }
    if (layout_split_floating_cell(wp->layout_cell, w, &g, lines, flags, cause) != 0)
      return nullptr;
  } else if (layout_floating_args_parse(item, args, lines, w, &g, cause) != 0)
    return nullptr;

  if ((flags & SPAWN_OVERZOOM) || window_active_pane_is_over_zoom(w))
    window_push_zoom(w, 0, 1);
  else
    window_push_zoom(w, 0, (flags & SPAWN_ZOOM) != 0);

  return layout_floating_pane(w, wp, &g);
}

// The other children of a node whose last tiled cell leaves: the node leaves the tiled tree.
static void layout_give_space(struct window *w, struct layout_cell *lc) {
  struct layout_cell *lcparent = lc->parent;
  struct layout_cell *other = layout_giving_neighbour(lc);
  if (other != nullptr) {
    // The neighbour gains the border as well: when the middle one of 40, 19 and 19 leaves, the
    // last becomes 19 + 19 + 1 = 39. The leaving cell must still be in its parent's list here,
    // since the neighbour is found from its position.
    layout_resize_adjust(w, other, lcparent->type,
                         (int)layout_size_in(lc, lcparent->type) + 1);
  } else
    layout_remove_tile(w, lcparent);
}

// Frees lc, so the caller must drop its own pointer to it. *lcroot changes when lc was the root or
// when the root node collapses into its last child.
void layout_destroy_cell(struct window *w, struct layout_cell *lc,
                         struct layout_cell **lcroot) {
  struct layout_cell *lcparent = lc->parent;
  if (lcparent == nullptr) {
    if (*lcroot == lc)
      *lcroot = nullptr;
    layout_free_cell(lc, 0);
    return;
  }

  // A floating cell takes no tiled space and has none to give back.
  if (layout_cell_is_tiled(lc))
    layout_give_space(w, lc);

  auto &cells = lcparent->cells;
  cells.erase(std::find(cells.begin(), cells.end(), lc));
  layout_free_cell(lc, 0);

  // A node with one child left serves no purpose, so the child moves up into the node's slot, or
  // becomes the root. A floating child keeps its offsets, as they are its place in the window.
  if (cells.size() == 1) {
    struct layout_cell *child = cells.front();
    child->parent = lcparent->parent;
    if (child->parent == nullptr) {
      if (layout_cell_is_tiled(child)) {
        child->xoff = 0;
        child->yoff = 0;
      }
      *lcroot = child;
    } else {
      auto &gcells = child->parent->cells;
      *std::find(gcells.begin(), gcells.end(), lcparent) = child;
    }
    // The child lives on one level up, so the node lets go of it before being deleted.
    lcparent->cells.clear();
    delete lcparent;
  }
}

// Takes the pane out of the layout only; it stays in the window's list of panes. The event is sent
// even when no cell is left, but not for a pane that had none.
void layout_close_pane(struct window_pane *wp) {
  struct window *w = wp->window;
  if (wp->layout_cell == nullptr)
    return;
  layout_destroy_cell(w, wp->layout_cell, &w->layout_root);
  wp->layout_cell = nullptr;
  if (w->layout_root != nullptr) {
    layout_fix_offsets(w);
    layout_fix_panes(w, nullptr);
  }
  records_services.fire_window_event("window-layout-changed", w);
}

// The cell stays in its parent's list with a size of zero, which keeps its position for
// layout_insert_tile. A root cell has nobody to give its space to and is left as it is.
int layout_remove_tile(struct window *w, struct layout_cell *lc) {
  if (lc->flags & LAYOUT_CELL_FLOATING)
    return -1;
  if (lc->parent == nullptr)
    return 0;
  layout_give_space(w, lc);
  layout_set_size(lc, 0, 0, 0, 0);
  return 0;
}

int layout_insert_tile(struct window *w, struct layout_cell *lc) {
  if (lc == nullptr)
    fatalx("layout cell cannot be null when tiling");
  if (layout_cell_is_tiled(lc))
    return -1;

  struct layout_cell *lcparent = lc->parent;
  if (lcparent == nullptr) {
    layout_set_size(lc, w->sx, w->sy, 0, 0);
    return 0;
  }

  enum layout_type type = lcparent->type;
  struct layout_cell *other = layout_giving_neighbour(lc);
  if (other != nullptr) {
    struct layout_cell *first = layout_first_tiled_pane_cell(other);
    // Room is judged by the neighbour's first tiled pane, which may sit deeper in the tree than
    // the neighbour itself.
    if (first == nullptr || !layout_split_check_space(first->wp, first, type))
      return -1;
    unsigned int b = layout_size_in(other, type);
    // The neighbour keeps the smaller half when the split is uneven: of 80 it keeps 39, and the
    // returning cell gets 80 - 39 - 1 = 40.
    unsigned int d = std::max(1U, std::min((b + 1) / 2 - 1, b - 2));
    layout_resize_adjust(w, other, type, (int)d - (int)b);
    layout_set_size_in(lc, type, b - d - 1);
  } else {
    // No tiled sibling means the parent has left the tiled tree too. It goes back in first, so
    // that it has a size to hand on.
    layout_insert_tile(w, lcparent);
    layout_set_size_in(lc, type, layout_size_in(lcparent, type));
  }
  enum layout_type across = layout_other(type);
  layout_set_size_in(lc, across, layout_size_in(lcparent, across));
  return 0;
}

int layout_spread_cell(struct window *w, struct layout_cell *parent) {
  if (parent->type == LAYOUT_WINDOWPANE)
    return 0;
  // Pane cells share the space evenly; child nodes keep theirs, and their size and one border
  // each come off what the pane cells share, so that the children still fill the node.
  unsigned int n = 0, nodes = 0, fixed = 0;
  for (struct layout_cell *child : parent->cells) {
    if (layout_cell_is_tiled(child))
      n++;
    else if (child->type != LAYOUT_WINDOWPANE && layout_cell_has_tiled_child(child)) {
      nodes++;
      fixed += parent->type == LAYOUT_LEFTRIGHT ? child->sx : child->sy;
    }
  }
  // A single pane cell has nobody to share with.
  if (n < 2)
    return 0;

  int status = window_get_pane_status(w);
  unsigned int size;
  if (parent->type == LAYOUT_LEFTRIGHT)
    size = parent->sx;
  else {
    size = parent->sy;
    // The pane that carries the status line gets its line back below; a node that carries it
    // keeps its own size.
    for (struct layout_cell *child : parent->cells) {
      if (layout_cell_is_tiled(child) &&
          layout_add_horizontal_border(w->layout_root, child, status) && size > 0)
        size--;
    }
  }
  // The values are unsigned, so a node too small for its borders and child nodes must be turned
  // away before the subtraction, which would wrap.
  if (size < n + nodes - 1 + fixed)
    return 0;
  unsigned int available = size - (n + nodes - 1) - fixed;
  if (available < n)
    return 0;
  unsigned int each = available / n;
  // The leftover goes out one at a time from the first pane on: 10 rows for three panes leave 8
  // after borders, so 2 each and 2 over, giving 3, 3 and 2.
  unsigned int remainder = available - n * each;

  int changed = 0;
  for (struct layout_cell *child : parent->cells) {
    if (!layout_cell_is_tiled(child))
      continue;
    unsigned int target = each;
    if (remainder > 0) {
      target++;
      remainder--;
    }
    unsigned int current;
    if (parent->type == LAYOUT_LEFTRIGHT)
      current = child->sx;
    else {
      if (layout_add_horizontal_border(w->layout_root, child, status))
        target++;
      current = child->sy;
    }
    if (target != current) {
      // Both sizes are converted before subtracting, since the difference is negative for a pane
      // that shrinks.
      layout_resize_adjust(w, child, parent->type, (int)target - (int)current);
      changed = 1;
    }
  }
  return changed;
}

void layout_spread_out(struct window_pane *wp) {
  struct window *w = wp->window;
  if (wp->layout_cell == nullptr)
    return;
  // Climbs from the pane's own node and stops at the first one where a size changed. A node that
  // is already even passes the request to the level above, so repeated calls work their way
  // outwards.
  for (struct layout_cell *parent = wp->layout_cell->parent; parent != nullptr;
       parent = parent->parent) {
    if (layout_spread_cell(w, parent))
      break;
  }
  layout_fix_offsets(w);
  layout_fix_panes(w, nullptr);
}
