// The preset layouts: every builder throws the window's tiled tree away and arranges the tiled
// panes afresh (in a row, in a column, one main pane beside the others, or a grid). Floating
// panes keep their cells and are hung below the new root unchanged.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/session/layout.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"

// The main pane's size when its option cannot be read.
#define LAYOUT_MAIN_HEIGHT_DEFAULT 24
#define LAYOUT_MAIN_WIDTH_DEFAULT 80

namespace {

void layout_set_even_horizontal(struct window *w);
void layout_set_even_vertical(struct window *w);
void layout_set_main_h(struct window *w);
void layout_set_main_h_mirrored(struct window *w);
void layout_set_main_v(struct window *w);
void layout_set_main_v_mirrored(struct window *w);
void layout_set_tiled(struct window *w);

// A preset's position here is its number: lookup returns it, w->lastlayout stores it, and next and
// previous step through it. Reordering the rows therefore changes both the cycle and the meaning
// of a stored number. The last row is also the one layout_set_select falls back to for a number
// out of range.
const struct {
  const char *name;
  void (*arrange)(struct window *);
} layout_sets[] = {
    {"even-horizontal", layout_set_even_horizontal},
    {"even-vertical", layout_set_even_vertical},
    {"main-horizontal", layout_set_main_h},
    {"main-horizontal-mirrored", layout_set_main_h_mirrored},
    {"main-vertical", layout_set_main_v},
    {"main-vertical-mirrored", layout_set_main_v_mirrored},
    {"tiled", layout_set_tiled},
};
const int LAYOUT_SET_COUNT = (int)(sizeof layout_sets / sizeof layout_sets[0]);

// The old tree goes (pane cells stay with their panes); a new root node of the given type and
// size takes its place.
struct layout_cell *layout_set_new_root(struct window *w, enum layout_type type, unsigned int sx,
                                        unsigned int sy) {
  layout_free(w, 1);
  struct layout_cell *root = w->layout_root = layout_create_cell(nullptr);
  layout_set_size(root, sx, sy, 0, 0);
  layout_make_node(root, type);
  return root;
}

// Sets both directions of the link but does not take the cell out of an earlier parent, so the old
// tree has to be gone first. The builders call layout_set_new_root before they append pane cells.
void layout_set_append(struct layout_cell *parent, struct layout_cell *lc) {
  lc->parent = parent;
  parent->cells.push_back(lc);
}

void layout_set_insert_before(struct layout_cell *parent, struct layout_cell *before,
                              struct layout_cell *lc) {
  lc->parent = parent;
  auto &cells = parent->cells;
  // The cell named by before must already be a child of parent. If it were not, find would give
  // the end and the new cell would silently land last.
  cells.insert(std::find(cells.begin(), cells.end(), before), lc);
}

// The shared last step of the builders, run once the tree is complete. The window is resized to
// the root, not the other way round, because a builder may have made the root larger than the
// window to give each tiled pane at least one cell.
void layout_set_finish(struct window *w, const char *tag) {
  layout_fix_offsets(w);
  layout_fix_panes(w, nullptr);
  layout_print_cell(w->layout_root, tag, 1);
  window_resize(w, w->layout_root->sx, w->layout_root->sy, -1, -1);
  records_services.fire_window_event("window-layout-changed", w);
  records_services.redraw_window_whole(w);
}

// Logs the tree before a builder runs; whether there are panes enough to arrange.
int layout_set_start(struct window *w, const char *tag) {
  if (w->layout_root != nullptr)
    layout_print_cell(w->layout_root, tag, 1);
  // Only tiled panes are counted. With fewer than two the builder returns before the old tree is
  // touched.
  return window_count_panes(w, 0) >= 2;
}

void layout_set_even(struct window *w, enum layout_type type, const char *tag) {
  if (!layout_set_start(w, tag))
    return;
  unsigned int n = window_count_panes(w, 0);

  // One cell for each pane and one for each border between them: 5 panes need 5 + 4 = 9.
  unsigned int minimum = 2 * n - 1, sx = w->sx, sy = w->sy;
  // A pane border status line takes a row of its own from the pane at the edge: spreading needs
  // it as well, or the panes would be left at their old heights.
  if (type == LAYOUT_TOPBOTTOM && window_get_pane_status(w) != 0)
    minimum++;
  // Only the axis being split may grow. With 50 panes side by side in an 80-column window the
  // minimum is 99, so the root becomes 99 wide and keeps the window's height.
  if (type == LAYOUT_LEFTRIGHT)
    sx = std::max(minimum, w->sx);
  else
    sy = std::max(minimum, w->sy);
  struct layout_cell *root = layout_set_new_root(w, type, sx, sy);
  // The order of w->panes becomes the order on screen. A tiled cell gets the window's full size
  // for now: that is already right across the split, and the spread below works out the shares
  // along it. Floating cells are linked in with their size untouched.
  for (struct window_pane *wp : w->panes) {
    struct layout_cell *lc = wp->layout_cell;
    if (!window_pane_is_floating(wp))
      layout_set_size(lc, w->sx, w->sy, 0, 0);
    layout_set_append(root, lc);
  }
  layout_spread_cell(w, root);
  layout_set_finish(w, tag);
}

void layout_set_even_horizontal(struct window *w) {
  layout_set_even(w, LAYOUT_LEFTRIGHT, "layout_set_even");
}

void layout_set_even_vertical(struct window *w) {
  layout_set_even(w, LAYOUT_TOPBOTTOM, "layout_set_even");
}

// The main pane's size and the others' along one axis of length total.
void layout_set_main_sizes(struct window *w, unsigned int total, const char *main_option,
                           const char *other_option, long long fallback, unsigned int *main,
                           unsigned int *other) {
  // One cell of the axis goes to the border between the main pane and the others.
  long long available = (long long)total - 1;
  char *cause = nullptr;
  long long m = records_services.percentage_of(options_get_string(w->options, main_option), 0,
                                               available, available, &cause);
  if (cause != nullptr) {
    // The fallback is still subject to the limit below: a width of 80 in an 80-column window ends
    // up as 78.
    m = fallback;
    free(cause);
    // Cleared so that the test after the second option sees only that option's failure, and so
    // that the free at the end cannot release this string again.
    cause = nullptr;
  }
  long long o;
  // The main pane would leave the others at most one cell, so they get exactly one. For a total of
  // 80 that gives 78 + 1 + 1 for the border. When the total is below 4 both sides get 1, which
  // needs 3 cells even if the window has fewer.
  if (m + 1 >= available) {
    o = 1;
    m = available >= 3 ? (long long)total - 2 : 1;
  } else {
    long long want = records_services.percentage_of(options_get_string(w->options, other_option), 0,
                                                    available, available, &cause);
    // The other size is honoured only if the main pane keeps at least what it asked for, and the
    // main pane then takes the slack. With a total of 80 and a main size of 60, a wish of 15 gives
    // 64 and 15, while a wish of 30 is ignored and gives 60 and 19.
    if (cause != nullptr || want == 0)
      o = available - m;
    else if (want <= available && available - want >= m) {
      o = want;
      m = available - want;
    } else
      o = available - m;
    free(cause);
  }
  *main = (unsigned int)m;
  *other = (unsigned int)o;
}

// One main pane and the others beside it. vertical: the main pane is a column on the left (the
// others in a column beside it); otherwise a row at the top. mirrored puts the others first.
void layout_set_main(struct window *w, int vertical, int mirrored, const char *tag) {
  if (!layout_set_start(w, tag))
    return;
  unsigned int n = window_count_panes(w, 0);

  unsigned int main, other;
  if (vertical)
    layout_set_main_sizes(w, w->sx, "main-pane-width", "other-pane-width",
                          LAYOUT_MAIN_WIDTH_DEFAULT, &main, &other);
  else
    layout_set_main_sizes(w, w->sy, "main-pane-height", "other-pane-height",
                          LAYOUT_MAIN_HEIGHT_DEFAULT, &main, &other);
  unsigned int length = main + other + 1;
  // The n - 1 other panes share this axis with a border between neighbours: 5 panes in all leave 4
  // others, which need 7 cells.
  unsigned int minimum = 2 * (n - 1) - 1;
  if (vertical && n > 2 && window_get_pane_status(w) != 0)
    minimum++;  // the column's edge pane keeps a row for its status line, as in even-vertical
  unsigned int breadth = std::max(minimum, vertical ? w->sy : w->sx);

  struct layout_cell *root;
  if (vertical)
    root = layout_set_new_root(w, LAYOUT_LEFTRIGHT, length, breadth);
  else
    root = layout_set_new_root(w, LAYOUT_TOPBOTTOM, breadth, length);

  // The first tiled pane in window order becomes the main one. The check at the start guarantees
  // that there is one, so mainwp is not null after the loop.
  struct window_pane *mainwp = nullptr;
  for (struct window_pane *wp : w->panes) {
    if (!window_pane_is_floating(wp)) {
      mainwp = wp;
      break;
    }
  }
  struct layout_cell *mainlc = mainwp->layout_cell;
  if (vertical)
    layout_set_size(mainlc, main, breadth, 0, 0);
  else
    layout_set_size(mainlc, breadth, main, 0, 0);
  layout_set_append(root, mainlc);

  // A single other pane hangs directly below the root, which avoids a node with only one child.
  if (n == 2) {
    struct layout_cell *second = nullptr;
    for (struct window_pane *wp : w->panes) {
      if (wp != mainwp && !window_pane_is_floating(wp)) {
        second = wp->layout_cell;
        break;
      }
    }
    if (vertical)
      layout_set_size(second, other, breadth, 0, 0);
    else
      layout_set_size(second, breadth, other, 0, 0);
    if (mirrored)
      layout_set_insert_before(root, mainlc, second);
    else
      layout_set_append(root, second);
    for (struct window_pane *wp : w->panes) {
      if (window_pane_is_floating(wp))
        layout_set_append(root, wp->layout_cell);
    }
  } else {
    struct layout_cell *others = layout_create_cell(nullptr);
    if (vertical) {
      layout_set_size(others, other, breadth, 0, 0);
      layout_make_node(others, LAYOUT_TOPBOTTOM);
    } else {
      layout_set_size(others, breadth, other, 0, 0);
      layout_make_node(others, LAYOUT_LEFTRIGHT);
    }
    if (mirrored)
      layout_set_insert_before(root, mainlc, others);
    else
      layout_set_append(root, others);
    // Here floating cells go below the others node along with the remaining tiled panes. The tiled
    // ones start with a length of 1 as a placeholder for the spread; their size across must
    // already match the node.
    for (struct window_pane *wp : w->panes) {
      if (wp == mainwp)
        continue;
      struct layout_cell *lc = wp->layout_cell;
      if (!window_pane_is_floating(wp)) {
        if (vertical)
          layout_set_size(lc, other, 1, 0, 0);
        else
          layout_set_size(lc, 1, other, 0, 0);
      }
      layout_set_append(others, lc);
    }
    layout_spread_cell(w, others);
  }
  layout_set_finish(w, tag);
}

void layout_set_main_h(struct window *w) {
  layout_set_main(w, 0, 0, "layout_set_main_h");
}

void layout_set_main_h_mirrored(struct window *w) {
  layout_set_main(w, 0, 1, "layout_set_main_h_mirrored");
}

void layout_set_main_v(struct window *w) {
  layout_set_main(w, 1, 0, "layout_set_main_v");
}

void layout_set_main_v_mirrored(struct window *w) {
  layout_set_main(w, 1, 1, "layout_set_main_v_mirrored");
}

void layout_set_tiled(struct window *w) {
  const char *tag = "layout_set_tiled";
  if (!layout_set_start(w, tag))
    return;
  unsigned int n = window_count_panes(w, 0);

  unsigned int max = (unsigned int)options_get_number(w->options, "tiled-layout-max-columns");
  unsigned int rows = 1, columns = 1;
  // Each pass adds a row, and first a column if one more row alone would not be enough. 5 panes
  // end as 3 rows of 2 and 7 as 3 rows of 3; with a maximum of 2 columns, 7 panes take 4 rows. A
  // maximum of 0 means no limit.
  do {
    if ((rows + 1) * columns < n && (max == 0 || columns < max))
      columns++;
    rows++;
  } while (rows * columns < n);

  long long W = w->sx, H = w->sy;
  // The borders are taken off before dividing: 3 columns in 80 give (80 - 2) / 3 = 26. The signed
  // 64-bit W and H keep the subtraction from wrapping when there are more columns or rows than
  // cells; the size is then 1.
  unsigned int width = columns <= W - columns + 1 ? (unsigned int)((W - columns + 1) / columns) : 1;
  unsigned int height = rows <= H - rows + 1 ? (unsigned int)((H - rows + 1) / rows) : 1;
  unsigned int sx = std::max(columns * (width + 1) - 1, w->sx);
  unsigned int sy = std::max(rows * (height + 1) - 1, w->sy);
  struct layout_cell *root = layout_set_new_root(w, LAYOUT_TOPBOTTOM, sx, sy);

  // Rows span the root: in a window too narrow for the columns that is wider than the window,
  // and the window grows to it like every other preset's.
  std::vector<struct layout_cell *> tiled;
  for (struct window_pane *wp : w->panes) {
    if (!window_pane_is_floating(wp))
      tiled.push_back(wp->layout_cell);
  }
  size_t next = 0;
  unsigned int used = 0;
  for (unsigned int j = 0; j < rows && next < tiled.size(); j++) {
    // A row holding one pane needs no node, so the pane's cell spans the root itself. With 7 panes
    // in 3 columns this happens to the third row, where 7 - 6 = 1.
    if (columns == 1 || n - j * columns == 1) {
      layout_set_size(tiled[next], sx, height, 0, 0);
      layout_set_append(root, tiled[next++]);
    } else {
      struct layout_cell *row = layout_create_cell(nullptr);
      layout_set_size(row, sx, height, 0, 0);
      layout_make_node(row, LAYOUT_LEFTRIGHT);
      layout_set_append(root, row);
      unsigned int count = 0;
      for (; count < columns && next < tiled.size(); count++) {
        layout_set_size(tiled[next], width, height, 0, 0);
        layout_set_append(row, tiled[next++]);
      }
      // The last pane of the row takes what division or a short row leaves over. For 8 panes in 80
      // columns the third row has 2 panes of 26, covering 53, so the last one grows by 27 to 53.
      unsigned int covered = count * (width + 1) - 1;
      if (covered < sx)
        layout_resize_adjust(w, row->cells.back(), LAYOUT_LEFTRIGHT, (int)(sx - covered));
    }
    used++;
  }
  // The last row takes the spare height: 3 rows in 24 lines are 7 high and cover 23, leaving 1.
  // This has to come before the floating cells are appended, since cells.back() would otherwise be
  // one of them.
  unsigned int covered = used * (height + 1) - 1;
  if (covered < sy)
    layout_resize_adjust(w, root->cells.back(), LAYOUT_TOPBOTTOM, (int)(sy - covered));

  for (struct window_pane *wp : w->panes) {
    if (window_pane_is_floating(wp))
      layout_set_append(root, wp->layout_cell);
  }
  layout_set_finish(w, tag);
}

}  // namespace

// Exact names are tried first because "main-horizontal" is also the beginning of its mirrored form
// and would count as ambiguous. After that a prefix must fit one preset only: "t" gives 6, while
// "main" and an empty name give -1.
int layout_set_lookup(const char *name) {
  int matched = -1;
  for (int i = 0; i < LAYOUT_SET_COUNT; i++) {
    if (strcmp(layout_sets[i].name, name) == 0)
      return i;
  }
  size_t len = strlen(name);
  for (int i = 0; i < LAYOUT_SET_COUNT; i++) {
    if (strncmp(layout_sets[i].name, name, len) == 0) {
      if (matched != -1)
        return -1;
      matched = i;
    }
  }
  return matched;
}

const char *layout_set_name(int layout) {
  if (layout < 0 || layout >= LAYOUT_SET_COUNT)
    return nullptr;
  return layout_sets[layout].name;
}

// A number out of range on either side selects the last preset, and the number actually used is
// returned. It is recorded even when the builder found too few panes to arrange.
int layout_set_select(struct window *w, int layout) {
  if (layout < 0 || layout > LAYOUT_SET_COUNT - 1)
    layout = LAYOUT_SET_COUNT - 1;
  layout_sets[layout].arrange(w);
  w->lastlayout = layout;
  return layout;
}

// A lastlayout of -1 starts the cycle at the first preset, and the last one wraps round to it.
int layout_set_next(struct window *w) {
  int layout;
  if (w->lastlayout == -1)
    layout = 0;
  else {
    layout = w->lastlayout + 1;
    if (layout > LAYOUT_SET_COUNT - 1)
      layout = 0;
  }
  layout_sets[layout].arrange(w);
  w->lastlayout = layout;
  return layout;
}

// The reverse cycle: both -1 and 0 lead to the last preset.
int layout_set_previous(struct window *w) {
  int layout;
  if (w->lastlayout == -1)
    layout = LAYOUT_SET_COUNT - 1;
  else {
    layout = w->lastlayout - 1;
    if (layout < 0)
      layout = LAYOUT_SET_COUNT - 1;
  }
  layout_sets[layout].arrange(w);
  w->lastlayout = layout;
  return layout;
}
