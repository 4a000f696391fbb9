#include "helper/session/layout.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/testing/session_test_util.h"

namespace {

// A pane's rectangle as x, y, width, height.
using Rect = std::tuple<int, int, unsigned int, unsigned int>;

Rect layout_rect(struct window_pane *wp) {
  return {wp->xoff, wp->yoff, wp->sx, wp->sy};
}

// Children plus one border between neighbours fill their node exactly, across the node; every
// tiled child spans the node the other way and sits where the previous one ended.
void expect_tiled_invariants(struct layout_cell *lc) {
  if (lc == nullptr || lc->type == LAYOUT_WINDOWPANE)
    return;
  unsigned int sum = 0, n = 0;
  int next = lc->type == LAYOUT_LEFTRIGHT ? lc->xoff : lc->yoff;
  for (struct layout_cell *child : lc->cells) {
    if (!layout_cell_has_tiled_child(child))
      continue;
    EXPECT_EQ(child->parent, lc);
    if (lc->type == LAYOUT_LEFTRIGHT) {
      EXPECT_EQ(child->sy, lc->sy);
      EXPECT_EQ(child->xoff, next);
      next += (int)child->sx + 1;
      sum += child->sx;
    } else {
      EXPECT_EQ(child->sx, lc->sx);
      EXPECT_EQ(child->yoff, next);
      next += (int)child->sy + 1;
      sum += child->sy;
    }
    n++;
    expect_tiled_invariants(child);
  }
  if (n != 0) {
    EXPECT_EQ(sum + n - 1, lc->type == LAYOUT_LEFTRIGHT ? lc->sx : lc->sy);
  }
}

class Layouts : public ObjectWorld {
 protected:
  struct window *window(unsigned int sx, unsigned int sy) {
    return new_unlinked_window(sx, sy);
  }

  void kill(struct window_pane *wp) {
    layout_close_pane(wp);
    window_remove_pane(wp->window, wp);
  }

  static struct args *args_with(std::initializer_list<std::pair<char, const char *>> flags) {
    struct args *args = args_create();
    for (auto &f : flags) {
      auto *value = static_cast<struct args_value *>(xcalloc(1, sizeof(struct args_value)));
      value->type = ARGS_STRING;
      value->string = xstrdup(f.second);
      args_set(args, (u_char)f.first, value, 0);
    }
    return args;
  }
};

TEST_F(Layouts, SplitArithmetic) {
  struct {
    unsigned int total;
    int size;
    int before;
    unsigned int first;
    unsigned int new_size;
  } cases[] = {
      {80, -1, 0, 40, 39},  // even: the first part gets the extra column
      {81, -1, 0, 40, 40},
      {80, 0, 0, 78, 1},    // nothing becomes one
      {80, 79, 0, 1, 78},   // total - 1 or more becomes total - 2
      {80, 500, 0, 1, 78},
      {80, 20, 0, 59, 20},
      {80, 20, 1, 20, 59},  // before: the new part, which comes first, gets the size
      {80, 500, 1, 78, 1},
      {3, -1, 0, 1, 1},
  };
  for (auto &c : cases) {
    struct layout_cell *lc = layout_create_cell(nullptr);
    layout_set_size(lc, c.total, 10, 0, 0);
    unsigned int first, new_size, total;
    layout_split_sizes(lc, c.size, c.before, LAYOUT_LEFTRIGHT, &first, &new_size, &total);
    EXPECT_EQ(first, c.first) << c.total << " " << c.size << " " << c.before;
    EXPECT_EQ(new_size, c.new_size) << c.total << " " << c.size << " " << c.before;
    EXPECT_EQ(total, c.total);
    layout_free_cell(lc, 0);
  }
}

TEST_F(Layouts, SplitsGivePanesTheirRectangles) {
  struct window *w = window(80, 24);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT);
  EXPECT_EQ(layout_rect(p0), Rect(0, 0, 40, 24));
  EXPECT_EQ(layout_rect(p1), Rect(41, 0, 39, 24));

  struct window_pane *p2 = split_pane(p1, LAYOUT_TOPBOTTOM, 5);
  EXPECT_EQ(layout_rect(p1), Rect(41, 0, 39, 18));
  EXPECT_EQ(layout_rect(p2), Rect(41, 19, 39, 5));

  // Before the target: the new pane comes first in the node and in the panes list.
  struct window_pane *p3 = split_pane(p0, LAYOUT_LEFTRIGHT, 10, SPAWN_BEFORE);
  EXPECT_EQ(layout_rect(p3), Rect(0, 0, 10, 24));
  EXPECT_EQ(layout_rect(p0), Rect(11, 0, 29, 24));
  EXPECT_EQ(w->panes.front(), p3);
  expect_tiled_invariants(w->layout_root);

  // A full-size split below everything takes rows from every pane in proportion.
  struct window_pane *p4 = split_pane(p0, LAYOUT_TOPBOTTOM, 4, SPAWN_FULLSIZE);
  ASSERT_NE(p4, nullptr);
  EXPECT_EQ(layout_rect(p4), Rect(0, 20, 80, 4));
  EXPECT_EQ(p0->sy, 19u);
  expect_tiled_invariants(w->layout_root);
  EXPECT_EQ(w->panes.back(), p4);
}

TEST_F(Layouts, PanesTooSmallCannotBeSplit) {
  struct window *w = window(80, 2);
  EXPECT_EQ(split_pane(w->active, LAYOUT_TOPBOTTOM), nullptr);
  EXPECT_EQ(w->layout_root->type, LAYOUT_WINDOWPANE);  // untouched

  struct window *top = window(80, 3);
  options_set_number(top->options, "pane-border-status", 1);
  EXPECT_EQ(split_pane(top->active, LAYOUT_TOPBOTTOM), nullptr);
  options_set_number(top->options, "pane-border-status", 0);
  EXPECT_NE(split_pane(top->active, LAYOUT_TOPBOTTOM), nullptr);
}

TEST_F(Layouts, PaneStatusAtTheTopMovesTheTopEdgePanesDown) {
  struct window *w = window(80, 24);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_TOPBOTTOM);
  options_set_number(w->options, "pane-border-status", 1);
  layout_fix_panes(w, nullptr);
  EXPECT_EQ(layout_rect(p0), Rect(0, 1, 80, 11));
  // below another pane: its cell's place and height
  EXPECT_EQ(layout_rect(p1), Rect(0, 13, 80, 11));
}

TEST_F(Layouts, WindowResizesGrowFromTheFirstPaneAndShrinkOnlyBySlack) {
  struct window *w = window(80, 24);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT);
  struct window_pane *p2 = split_pane(p1, LAYOUT_LEFTRIGHT);
  EXPECT_EQ(p0->sx + p1->sx + p2->sx, 78u);
  unsigned int a = p0->sx, b = p1->sx, c = p2->sx;

  layout_resize(w, 83, 24);
  EXPECT_EQ(p0->sx, a + 1);
  EXPECT_EQ(p1->sx, b + 1);
  EXPECT_EQ(p2->sx, c + 1);
  expect_tiled_invariants(w->layout_root);

  layout_resize(w, 84, 24);
  EXPECT_EQ(p0->sx, a + 2);  // one column: the first pane first
  EXPECT_EQ(p1->sx, b + 1);

  // Three panes need at least 1 + 1 + 1 columns and two borders: the rest overhangs.
  layout_resize(w, 2, 24);
  EXPECT_EQ(w->layout_root->sx, 5u);
  EXPECT_EQ(layout_rect(p2), Rect(4, 0, 1, 24));
  expect_tiled_invariants(w->layout_root);
}

TEST_F(Layouts, MovingABorderTakesFromTheFollowingPanesOrWithOppositeFromThePreceding) {
  struct window *w = window(80, 24);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT);
  EXPECT_EQ(p0->sx, 40u);

  layout_resize_pane(p0, LAYOUT_LEFTRIGHT, 10, 0);
  EXPECT_EQ(p0->sx, 50u);
  EXPECT_EQ(p1->sx, 29u);

  layout_resize_pane_to(p1, LAYOUT_LEFTRIGHT, 60);
  EXPECT_EQ(p1->sx, 60u);
  EXPECT_EQ(p0->sx, 19u);
  expect_tiled_invariants(w->layout_root);

  // The last pane has nothing after it; without opposite nothing moves.
  layout_resize_layout(w, p1->layout_cell, LAYOUT_LEFTRIGHT, 5, 0);
  EXPECT_EQ(p1->sx, 60u);
  layout_resize_layout(w, p1->layout_cell, LAYOUT_LEFTRIGHT, 5, 1);
  EXPECT_EQ(p1->sx, 65u);
  EXPECT_EQ(p0->sx, 14u);
}

TEST_F(Layouts, ClosingAPaneGivesItsSpaceToANeighbour) {
  struct window *w = window(80, 24);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT);
  struct window_pane *p2 = split_pane(p1, LAYOUT_LEFTRIGHT);

  kill(p1);  // the middle one: the pane after it grows
  EXPECT_EQ(layout_rect(p0), Rect(0, 0, 40, 24));
  EXPECT_EQ(layout_rect(p2), Rect(41, 0, 39, 24));
  kill(p2);  // the last one: the pane before it grows, and the node goes
  EXPECT_EQ(layout_rect(p0), Rect(0, 0, 80, 24));
  EXPECT_EQ(w->layout_root, p0->layout_cell);
  EXPECT_EQ(w->layout_root->parent, nullptr);
}

TEST_F(Layouts, SpreadingSharesRowsEvenly) {
  struct window *w = window(80, 10);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_TOPBOTTOM, 1);
  struct window_pane *p2 = split_pane(p0, LAYOUT_TOPBOTTOM, 1);  // between p0 and p1
  EXPECT_EQ(p0->sy, 6u);
  layout_spread_out(p0);
  EXPECT_EQ(p0->sy, 3u);
  EXPECT_EQ(p2->sy, 3u);
  EXPECT_EQ(p1->sy, 2u);
  expect_tiled_invariants(w->layout_root);
}

// Spreading counted only the pane cells of a node and left a child node its size, so the
// children overflowed their node.
TEST_F(Layouts, SpreadingANodeWithANodeChildStillFillsIt) {
  struct window *w = window(73, 73);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_TOPBOTTOM, -1, SPAWN_BEFORE | SPAWN_FULLSIZE);
  struct window_pane *p2 = split_pane(p0, LAYOUT_TOPBOTTOM, 8, SPAWN_BEFORE);
  struct window_pane *p3 = split_pane(p1, LAYOUT_LEFTRIGHT, 1);
  unsigned int node = p1->sy;
  layout_spread_out(p0);
  expect_tiled_invariants(w->layout_root);
  EXPECT_EQ(p1->sy, node);  // the node keeps its rows
  EXPECT_EQ(p3->sy, node);
  EXPECT_EQ(p0->sy + p2->sy + node + 2, 73u);
  EXPECT_LE(std::max(p0->sy, p2->sy) - std::min(p0->sy, p2->sy), 1u);
}

// A full-size split shared the columns out without regard for a child node's own minimum, so a
// node of two one-column panes was given two columns and its panes overflowed it.
TEST_F(Layouts, FullSizeSplitsKeepEveryNodeAtItsMinimum) {
  struct window *w = window(20, 10);
  struct window_pane *p0 = w->active;
  struct window_pane *p1 = split_pane(p0, LAYOUT_LEFTRIGHT, 1);
  struct window_pane *p2 = split_pane(p0, LAYOUT_LEFTRIGHT, 3);
  struct window_pane *p3 = split_pane(p2, LAYOUT_TOPBOTTOM);
  struct window_pane *p4 = split_pane(p2, LAYOUT_LEFTRIGHT);
  ASSERT_EQ(p2->sx + p4->sx + 1, 3u);
  struct window_pane *top = split_pane(p0, LAYOUT_TOPBOTTOM, -1, SPAWN_BEFORE | SPAWN_FULLSIZE);
  ASSERT_NE(top, nullptr);
  expect_tiled_invariants(w->layout_root);
  EXPECT_EQ(p2->sx, 1u);
  EXPECT_EQ(p4->sx, 1u);
  EXPECT_EQ(p3->sx, 3u);
  EXPECT_EQ(p1->sx, 1u);
  EXPECT_EQ(top->sx, 20u);
}

TEST_F(Layouts, FloatingPanesCascadeAndStartOverWhenAllAreGone) {
  struct window *w = window(80, 24);
  struct window_pane *f1 = floating_pane(w);
  struct window_pane *f2 = floating_pane(w);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(layout_rect(f1), Rect(4, 2, 40, 6));
  EXPECT_EQ(layout_rect(f2), Rect(8, 4, 40, 6));
  EXPECT_EQ(w->z_order.front(), f2);  // a new floating pane goes on top
  EXPECT_TRUE(window_pane_is_floating(f1));
  EXPECT_EQ(window_count_panes(w, 0), 1u);
  kill(f1);
  kill(f2);
  struct window_pane *f3 = floating_pane(w);
  EXPECT_EQ(layout_rect(f3), Rect(4, 2, 40, 6));

  struct args *args = args_with({{'x', "50%"}, {'X', "10"}, {'Y', "3"}});
  struct window_pane *f4 = floating_pane(w, args);
  args_free(args);
  EXPECT_EQ(layout_rect(f4), Rect(11, 4, 38, 6));  // the position names the border

  char *cause = nullptr;
  args = args_with({{'x', "2"}});
  EXPECT_EQ(floating_pane(w, args, 0, &cause), nullptr);
  EXPECT_STREQ(cause, "invalid width");
  free(cause);
  args_free(args);
  args = args_with({{'Y', "-500"}});
  EXPECT_EQ(floating_pane(w, args, 0, &cause), nullptr);
  EXPECT_EQ(std::string(cause).rfind("position ", 0), 0u);
  free(cause);
  args_free(args);
}

TEST_F(Layouts, FloatingPanesFitAShrunkWindow) {
  struct window *w = window(80, 24);
  struct args *args = args_with({{'x', "42"}, {'y', "12"}, {'X', "29"}, {'Y', "5"}});
  struct window_pane *f = floating_pane(w, args);
  args_free(args);
  EXPECT_EQ(layout_rect(f), Rect(30, 6, 40, 10));
  layout_resize(w, 10, 24);
  EXPECT_EQ(layout_rect(f), Rect(1, 6, 8, 10));
}

TEST_F(Layouts, SplittingAFloatingPane) {
  struct window *w = window(80, 24);
  struct args *args = args_with({{'x', "22"}, {'y', "8"}, {'X', "55"}, {'Y', "5"}});
  struct window_pane *f = floating_pane(w, args);
  args_free(args);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(layout_rect(f), Rect(56, 6, 20, 6));

  // Against the right side: the pane's width is halved and the new pane goes beside it.
  struct layout_geometry g;
  char *cause = nullptr;
  ASSERT_EQ(layout_split_floating_cell(f->layout_cell, w, &g, 0, SPAWN_HORIZONTAL, &cause), 0);
  EXPECT_EQ(f->layout_cell->sx, 9u);
  EXPECT_EQ(g.sx, 9u);
  EXPECT_EQ(g.xoff, 56 + 2 + 9);
  EXPECT_EQ(g.yoff, 6);

  // A window a few cells wide leaves no room: refused, and the cell keeps its geometry.
  struct window *tiny = window(6, 24);
  struct window_pane *t = floating_pane(tiny);
  ASSERT_NE(t, nullptr);
  Rect before(t->layout_cell->xoff, t->layout_cell->yoff, t->layout_cell->sx,
              t->layout_cell->sy);
  EXPECT_EQ(layout_split_floating_cell(t->layout_cell, tiny, &g, 0, SPAWN_HORIZONTAL, &cause),
            -1);
  EXPECT_STREQ(cause, "no space for a new pane");
  free(cause);
  EXPECT_EQ(Rect(t->layout_cell->xoff, t->layout_cell->yoff, t->layout_cell->sx,
                 t->layout_cell->sy),
            before);
}

TEST_F(Layouts, FloatingPanesCutTheVisibleRangesOfPanesBelow) {
  struct window *w = window(80, 24);
  struct window_pane *tiled = w->active;
  struct args *args = args_with({{'x', "12"}, {'y', "7"}, {'X', "9"}, {'Y', "4"}});
  struct window_pane *f = floating_pane(w, args);
  args_free(args);
  ASSERT_EQ(layout_rect(f), Rect(10, 5, 10, 5));

  auto ranges = [&](int y) {
    std::vector<std::pair<unsigned int, unsigned int>> out;
    struct visible_ranges *r = window_visible_ranges(tiled, 0, y, 80, nullptr);
    for (unsigned int i = 0; i < r->used; i++) {
      if (r->ranges[i].nx != 0)
        out.emplace_back(r->ranges[i].px, r->ranges[i].px + r->ranges[i].nx - 1);
    }
    return out;
  };
  using Ranges = std::vector<std::pair<unsigned int, unsigned int>>;
  EXPECT_EQ(ranges(3), (Ranges{{0, 79}}));
  EXPECT_EQ(ranges(4), (Ranges{{0, 8}, {21, 79}}));  // the top border row
  EXPECT_EQ(ranges(10), (Ranges{{0, 8}, {21, 79}}));
  EXPECT_EQ(ranges(11), (Ranges{{0, 79}}));

  options_set_number(f->options, "pane-border-lines", 6);
  EXPECT_EQ(ranges(4), (Ranges{{0, 79}}));
  EXPECT_EQ(ranges(5), (Ranges{{0, 9}, {20, 79}}));

  EXPECT_EQ(window_get_active_at(w, 12, 6), f);
  EXPECT_EQ(window_get_active_at(w, 30, 6), tiled);
  unsigned int z;
  ASSERT_EQ(window_pane_zindex(f, &z), 0);
  EXPECT_EQ(z, 0u);
  ASSERT_EQ(window_pane_zindex(tiled, &z), 0);
  EXPECT_EQ(z, 2u);  // one more than the floating panes above it
}

}  // namespace
