// Preset layouts: the name lookup, cycling, and the rectangles each preset gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "helper/format/options.h"
#include "helper/session/layout.h"
#include "helper/testing/session_test_util.h"

namespace {

using Rect = std::tuple<int, int, unsigned int, unsigned int>;

// Checks the preset layouts by building a window of several panes, applying a preset through
// layout_set_select and comparing the rectangles the panes end up with. A rectangle is x, y,
// width, height, read from the pane and not from its cell, so a wrong step between the layout tree
// and the panes shows up too. The expected numbers leave one column or row between neighbours for
// a border that belongs to no pane. Two of the tests walk the cell tree instead, for windows too
// small to hold their panes.
Rect layout_set_rect(struct window_pane *wp) {
  return {wp->xoff, wp->yoff, wp->sx, wp->sy};
}

class LayoutSets : public ObjectWorld {
 protected:
  // A window with n tiled panes, split off the first pane in turn.
  struct window *window(unsigned int sx, unsigned int sy, unsigned int n) {
    struct window *w = new_unlinked_window(sx, sy);
    for (unsigned int i = 1; i < n; i++) {
      // The pane that is split is the one at the back of the list, and the direction alternates: i
      // = 1 splits left-right, i = 2 top-bottom.
      struct window_pane *wp = w->panes.back();
      struct layout_cell *lc =
          layout_split_pane(wp, i % 2 ? LAYOUT_LEFTRIGHT : LAYOUT_TOPBOTTOM, -1, 0);
      // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
      EXPECT_NE(lc, nullptr);
      struct window_pane *nwp = window_add_pane(w, wp, 0, 0);
      // The split gives a cell without a pane, so the two are joined first; offsets are then
      // settled in the tree before the panes are brought in line with it.
      layout_assign_pane(lc, nwp, 0);
      layout_fix_offsets(w);
      layout_fix_panes(w, nullptr);
    }
    return w;
  }

  struct window_pane *floating(struct window *w) {
    char *cause = nullptr;
    struct layout_cell *lc =
        layout_get_floating_cell(nullptr, nullptr, 0, w, w->active, SPAWN_FLOATING, &cause);
    EXPECT_NE(lc, nullptr);
    free(cause);
    struct window_pane *wp = window_add_pane(w, w->active, 0, SPAWN_FLOATING);
    layout_assign_pane(lc, wp, 0);
    return wp;
  }
};

// An exact name wins even when it is also the start of a longer one: "main-horizontal" gives 2,
// while "main-h" fits both 2 and 3 and gives -1. Case counts, and so does any text past the end of
// a name.
TEST_F(LayoutSets, NamesAreFoundExactlyOrByAnUnambiguousPrefix) {
  struct {
    const char *name;
    int index;
  } cases[] = {
      {"even-horizontal", 0}, {"even-vertical", 1},         {"main-horizontal", 2},
      {"main-horizontal-mirrored", 3},                      {"main-vertical", 4},
      {"main-vertical-mirrored", 5},                        {"tiled", 6},
      {"t", 6},               {"even-h", 0},                {"even-v", 1},
      {"main-h", -1},         {"main-v", -1},               {"main-horizontal-", 3},
      {"even", -1},           {"", -1},                     {"tiledx", -1},
      {"Tiled", -1},
  };
  for (auto &c : cases)
    EXPECT_EQ(layout_set_lookup(c.name), c.index) << c.name;
  EXPECT_STREQ(layout_set_name(6), "tiled");
  EXPECT_EQ(layout_set_name(7), nullptr);
}

TEST_F(LayoutSets, NextAndPreviousCycleFromANewWindow) {
  struct window *w = window(80, 24, 3);
  EXPECT_EQ(w->lastlayout, -1);
  EXPECT_EQ(layout_set_next(w), 0);
  EXPECT_EQ(layout_set_next(w), 1);
  EXPECT_EQ(layout_set_previous(w), 0);
  // Stepping back from 0 wraps to the last preset, 6, and the next step forward wraps to 0 again.
  EXPECT_EQ(layout_set_previous(w), 6);
  EXPECT_EQ(layout_set_next(w), 0);

  struct window *other = window(80, 24, 3);
  EXPECT_EQ(layout_set_previous(other), 6);
  // Out of range applies tiled.
  EXPECT_EQ(layout_set_select(other, 42), 6);
  EXPECT_EQ(layout_set_select(other, -3), 6);
  // What is remembered is the layout applied, not the number asked for.
  EXPECT_EQ(other->lastlayout, 6);
}

TEST_F(LayoutSets, EvenLayoutsShareTheWindow) {
  struct window *w = window(80, 24, 2);
  layout_set_select(w, 0);
  EXPECT_EQ(layout_set_rect(w->panes[0]), Rect(0, 0, 40, 24));
  EXPECT_EQ(layout_set_rect(w->panes[1]), Rect(41, 0, 39, 24));

  struct window *v = window(80, 24, 3);
  layout_set_select(v, 1);
  // 24 rows less two borders leave 22 for three panes: 7 each, with the odd row going to the
  // first. The next panes start at 8 + 1 = 9 and 9 + 7 + 1 = 17.
  EXPECT_EQ(layout_set_rect(v->panes[0]), Rect(0, 0, 80, 8));
  EXPECT_EQ(layout_set_rect(v->panes[1]), Rect(0, 9, 80, 7));
  EXPECT_EQ(layout_set_rect(v->panes[2]), Rect(0, 17, 80, 7));
}

TEST_F(LayoutSets, TiledFiveInEightyByTwentyFour) {
  struct window *w = window(80, 24, 5);
  layout_set_select(w, 6);
  // Five panes make two columns and three rows. Here the last one takes what is left over: rows of
  // 7, 7 and 8, columns of 39 and 40. The fifth pane is alone in its row and spans all 80 columns.
  EXPECT_EQ(layout_set_rect(w->panes[0]), Rect(0, 0, 39, 7));
  EXPECT_EQ(layout_set_rect(w->panes[1]), Rect(40, 0, 40, 7));
  EXPECT_EQ(layout_set_rect(w->panes[2]), Rect(0, 8, 39, 7));
  EXPECT_EQ(layout_set_rect(w->panes[3]), Rect(40, 8, 40, 7));
  EXPECT_EQ(layout_set_rect(w->panes[4]), Rect(0, 16, 80, 8));
  EXPECT_EQ(w->sx, 80u);
  EXPECT_EQ(w->sy, 24u);

  // One column at most: a pane per row.
  struct window *c = window(80, 24, 3);
  options_set_number(c->options, "tiled-layout-max-columns", 1);
  layout_set_select(c, 6);
  EXPECT_EQ(layout_set_rect(c->panes[0]), Rect(0, 0, 80, 7));
  EXPECT_EQ(layout_set_rect(c->panes[2]), Rect(0, 16, 80, 8));
}

TEST_F(LayoutSets, TiledInAWindowTooNarrowForItsColumnsStaysWhole) {
  struct window *w = window(4, 40, 1);
  for (int i = 0; i < 8; i++) {
    struct window_pane *wp = w->panes.back();
    struct layout_cell *lc = layout_split_pane(wp, LAYOUT_TOPBOTTOM, -1, 0);
    ASSERT_NE(lc, nullptr);
    layout_assign_pane(lc, window_add_pane(w, wp, 0, 0), 0);
    // Evening out the rows after each split keeps the last pane large enough to split again.
    // Halving alone would leave it 19, 9, 4 and then 1 row, and the fifth split would fail.
    layout_set_select(w, 1);
  }
  layout_set_select(w, 6);
  // Three columns need five columns of cells and borders: every row is as wide as the root.
  struct layout_cell *root = w->layout_root;
  for (struct layout_cell *row : root->cells) {
    EXPECT_EQ(row->sx, root->sx);
    if (row->type == LAYOUT_LEFTRIGHT) {
      unsigned int sum = 0;
      for (struct layout_cell *cell : row->cells)
        sum += cell->sx + 1;
      // The loop counts a border after every cell, the last one included, hence the one taken off.
      EXPECT_EQ(sum - 1, row->sx);
    }
  }
  EXPECT_EQ(w->sx, root->sx);
}

TEST_F(LayoutSets, MainPaneSizesFollowTheirOptions) {
  // The default main-pane-height of 24 does not fit 24 rows: the others get one row.
  struct window *w = window(80, 24, 3);
  layout_set_select(w, 2);
  EXPECT_EQ(layout_set_rect(w->panes[0]), Rect(0, 0, 80, 22));
  EXPECT_EQ(layout_set_rect(w->panes[1]), Rect(0, 23, 40, 1));
  EXPECT_EQ(layout_set_rect(w->panes[2]), Rect(41, 23, 39, 1));

  struct window *tall = window(80, 40, 2);
  options_set_string(tall->options, "other-pane-height", 0, "5");
  layout_set_select(tall, 2);
  // The other pane gets its 5 rows and the main pane all the rest: 40 - 5 - 1 = 34.
  EXPECT_EQ(layout_set_rect(tall->panes[0]), Rect(0, 0, 80, 34));
  EXPECT_EQ(layout_set_rect(tall->panes[1]), Rect(0, 35, 80, 5));

  // Mirrored: the main pane at the bottom.
  layout_set_select(tall, 3);
  EXPECT_EQ(layout_set_rect(tall->panes[1]), Rect(0, 0, 80, 5));
  EXPECT_EQ(layout_set_rect(tall->panes[0]), Rect(0, 6, 80, 34));

  // main-vertical with a percentage; the others in a column on the right, or on the left.
  struct window *wide = window(120, 30, 3);
  options_set_string(wide->options, "main-pane-width", 0, "50%%");
  layout_set_select(wide, 4);
  // Half of the 119 columns left beside the border, rounded down, is 59; the other column gets 60.
  EXPECT_EQ(layout_set_rect(wide->panes[0]), Rect(0, 0, 59, 30));
  EXPECT_EQ(layout_set_rect(wide->panes[1]), Rect(60, 0, 60, 15));
  EXPECT_EQ(layout_set_rect(wide->panes[2]), Rect(60, 16, 60, 14));
  layout_set_select(wide, 5);
  EXPECT_EQ(layout_set_rect(wide->panes[1]), Rect(0, 0, 60, 15));
  EXPECT_EQ(layout_set_rect(wide->panes[0]), Rect(61, 0, 59, 30));
}

TEST_F(LayoutSets, FloatingPanesKeepTheirPlaceAndOnePaneIsLeftAlone) {
  struct window *w = window(80, 24, 3);
  struct window_pane *f = floating(w);
  Rect fr = layout_set_rect(f);
  for (int i = 0; i < 7; i++) {
    layout_set_select(w, i);
    EXPECT_EQ(layout_set_rect(f), fr) << i;
    EXPECT_TRUE(window_pane_is_floating(f));
    // Three tiled cells and the floating one.
    EXPECT_EQ(layout_count_cells(w->layout_root, 1), 4u);
  }

  // A single tiled pane (with a floating one beside it) is not rearranged.
  struct window *one = window(80, 24, 1);
  floating(one);
  // The root is read once the floating pane is in place, so that a difference afterwards can come
  // from the select alone.
  struct layout_cell *root = one->layout_root;
  layout_set_select(one, 0);
  EXPECT_EQ(one->layout_root, root);
}

// A window shrunk below its panes' minimum with pane status lines on: spreading the column once
// failed and left every pane at the window's full height.
TEST_F(LayoutSets, ColumnsInAShortWindowWithPaneStatusLinesStillAddUp) {
  for (int preset : {1, 4}) {
    struct window *w = window(80, 24, 4);
    options_set_number(w->options, "pane-border-status", 1);
    // Set directly, so the tree still has 24 rows when the preset is applied. Four stacked panes
    // need at least 4 + 3 = 7 rows.
    w->sy = 5;
    layout_set_select(w, preset);
    struct layout_cell *column = w->layout_root;
    if (preset == 4)
      column = column->cells.back();
    unsigned int sum = 0;
    for (struct layout_cell *lc : column->cells)
      sum += lc->sy + 1;
    EXPECT_EQ(sum - 1, column->sy) << preset;
    EXPECT_EQ(w->sy, w->layout_root->sy) << preset;
  }
}

}  // namespace
