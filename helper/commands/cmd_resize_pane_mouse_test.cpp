// Mouse resizing: drag updates move a tiled border, resize or move a floating pane, and end when
// the mouse leaves the window.
#include "helper/commands/cmd_resize_pane_mouse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "helper/ipc/server_client.h"
#include "helper/screen/input_keys.h"
#include "helper/testing/session_test_util.h"

namespace {

using Rect = std::tuple<int, int, unsigned int, unsigned int>;

Rect mouse_rect(struct window_pane *wp) {
  return {wp->xoff, wp->yoff, wp->sx, wp->sy};
}

class ResizePaneMouse : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    s_ = new_session("drag");
    w_ = new_window(s_, 0)->window;
    c_ = new client();
    c_->session = s_;
  }
  void TearDown() override {
    delete c_;
    ObjectWorld::TearDown();
  }

  // One drag step from (lx, ly) to (x, y), in window coordinates with no status line.
  void drag(tty_mouse_drag_cb cb, unsigned int lx, unsigned int ly, unsigned int x,
            unsigned int y) {
    struct mouse_event m = {};
    m.valid = 1;
    m.s = (int)s_->id;
    m.w = (int)w_->id;
    m.statusat = -1;
    m.lx = lx;
    m.ly = ly;
    m.x = x;
    m.y = y;
    c_->tty.mouse_drag_update = cb;
    cb(c_, &m);
  }

  // A floating pane of 20x6 at (10, 5), made the active one; null if no cell could be had.
  struct window_pane *add_floating() {
    char *cause = nullptr;
    struct layout_cell *lc =
        layout_get_floating_cell(nullptr, nullptr, 0, w_, w_->active, SPAWN_FLOATING, &cause);
    if (lc == nullptr) {
      free(cause);
      return nullptr;
    }
    struct window_pane *f = window_add_pane(w_, w_->active, 0, SPAWN_FLOATING);
    layout_assign_pane(lc, f, 0);
    layout_set_size(lc, 20, 6, 10, 5);
    layout_fix_panes(w_, nullptr);
    w_->active = f;
    return f;
  }

  struct session *s_ = nullptr;
  struct window *w_ = nullptr;
  struct client *c_ = nullptr;
};

TEST_F(ResizePaneMouse, ATiledBorderFollowsTheMouse) {
  struct window_pane *p0 = w_->active;
  struct layout_cell *lc = layout_split_pane(p0, LAYOUT_LEFTRIGHT, -1, 0);
  struct window_pane *p1 = window_add_pane(w_, p0, 0, 0);
  layout_assign_pane(lc, p1, 0);
  layout_fix_offsets(w_);
  layout_fix_panes(w_, nullptr);
  ASSERT_EQ(mouse_rect(p0), Rect(0, 0, 40, 24));

  drag(cmd_resize_pane_mouse_update_tiled, 40, 5, 45, 6);
  EXPECT_EQ(mouse_rect(p0), Rect(0, 0, 45, 24));
  EXPECT_EQ(mouse_rect(p1), Rect(46, 0, 34, 24));
  // Next to the border counts as on it.
  drag(cmd_resize_pane_mouse_update_tiled, 46, 5, 40, 5);
  EXPECT_EQ(mouse_rect(p0), Rect(0, 0, 39, 24));
  EXPECT_EQ(c_->tty.mouse_drag_update, cmd_resize_pane_mouse_update_tiled);

  drag(cmd_resize_pane_mouse_update_tiled, 39, 5, 39, 30);
  EXPECT_EQ(c_->tty.mouse_drag_update, nullptr);
  EXPECT_EQ(mouse_rect(p0), Rect(0, 0, 39, 24));
}

TEST_F(ResizePaneMouse, AFloatingPaneGrowsByItsCornersAndMovesByItsTop) {
  struct window_pane *f = add_floating();
  ASSERT_NE(f, nullptr);

  // Bottom-right corner: the corner goes where the mouse is.
  drag(cmd_resize_pane_mouse_update_floating, 30, 11, 35, 13);
  EXPECT_EQ(mouse_rect(f), Rect(10, 5, 25, 8));
  // Top-left corner: the content's first cell goes one inside the mouse.
  drag(cmd_resize_pane_mouse_update_floating, 9, 4, 7, 3);
  EXPECT_EQ(mouse_rect(f), Rect(8, 4, 27, 9));
  // Left edge.
  drag(cmd_resize_pane_mouse_update_floating, 7, 8, 9, 8);
  EXPECT_EQ(mouse_rect(f), Rect(10, 4, 25, 9));
  // Top edge: the pane moves.
  drag(cmd_resize_pane_mouse_update_floating, 15, 3, 18, 6);
  EXPECT_EQ(mouse_rect(f), Rect(13, 7, 25, 9));
  // The right edge cannot pass the left one.
  drag(cmd_resize_pane_mouse_update_floating, 38, 10, 5, 10);
  EXPECT_EQ(mouse_rect(f), Rect(13, 7, 25, 9));

  // A tiled active pane ends a floating drag.
  w_->active = w_->panes.front();
  drag(cmd_resize_pane_mouse_update_floating, 38, 10, 40, 10);
  EXPECT_EQ(c_->tty.mouse_drag_update, nullptr);
}

// move-pane -M: each drag step moves the floating pane by the mouse's movement, wherever on the
// pane the mouse is, with a status line at the top taken out of the rows.
TEST_F(ResizePaneMouse, AFloatingPaneMovesWithTheMouse) {
  struct window_pane *f = add_floating();
  ASSERT_NE(f, nullptr);

  drag(cmd_move_pane_mouse_update, 15, 7, 18, 9);
  EXPECT_EQ(mouse_rect(f), Rect(13, 7, 20, 6));
  drag(cmd_move_pane_mouse_update, 18, 9, 12, 8);
  EXPECT_EQ(mouse_rect(f), Rect(7, 6, 20, 6));
  EXPECT_EQ(c_->tty.mouse_drag_update, cmd_move_pane_mouse_update);

  // With one status line at the top, terminal rows 1 and 4 are window rows 0 and 3.
  struct mouse_event m = {};
  m.valid = 1;
  m.s = (int)s_->id;
  m.w = (int)w_->id;
  m.statusat = 0;
  m.statuslines = 1;
  m.lx = 7;
  m.ly = 1;
  m.x = 9;
  m.y = 4;
  cmd_move_pane_mouse_update(c_, &m);
  EXPECT_EQ(mouse_rect(f), Rect(9, 9, 20, 6));

  // Once the pane is tiled (or gone) the drag ends.
  w_->active = w_->panes.front();
  drag(cmd_move_pane_mouse_update, 9, 9, 12, 9);
  EXPECT_EQ(c_->tty.mouse_drag_update, nullptr);
  EXPECT_EQ(mouse_rect(f), Rect(9, 9, 20, 6));
}

}  // namespace
