// Copy mode and the mouse: a drag that selects, grabs an end of the selection and keeps scrolling
// while held on the first or last row; extend-selection with and without -d, as the application's
// shift-click bindings use it; and scroll-to-mouse following the scrollbar slider.
#include <event2/event.h>

#include <string>
#include <vector>

#include "helper/base/osdep.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/window_copy_test_util.h"

namespace {

class CopyModeMouse : public CopyMode {
 protected:
  void SetUp() override {
    CopyMode::SetUp();
    c_ = new client();
  }
  void TearDown() override {
    delete c_;
    CopyMode::TearDown();
  }

  // A first-button event at (x, y) of a pane at the window's top left, pressed at (lx, ly).
  static struct mouse_event at(struct window_pane *wp, unsigned int x, unsigned int y,
                               int lx = -1, int ly = -1) {
    struct mouse_event m = {};
    m.valid = 1;
    m.statusat = -1;
    m.wp = (int)wp->id;
    m.x = x;
    m.y = y;
    m.lx = lx < 0 ? x : (unsigned int)lx;
    m.ly = ly < 0 ? y : (unsigned int)ly;
    return m;
  }

  void press(struct window_pane *wp, unsigned int x, unsigned int y) {
    struct mouse_event m = at(wp, x, y);
    c_->session = session_;
    run(wp, {"begin-selection"}, 1, c_, &m);
  }
  void move(struct window_pane *wp, unsigned int x, unsigned int y) {
    struct mouse_event m = at(wp, x, y);
    ASSERT_NE(c_->tty.mouse_drag_update, nullptr);
    c_->tty.mouse_drag_update(c_, &m);
  }
  void release(struct window_pane *wp, unsigned int x, unsigned int y) {
    struct mouse_event m = at(wp, x, y);
    ASSERT_NE(c_->tty.mouse_drag_release, nullptr);
    c_->tty.mouse_drag_release(c_, &m);
    c_->tty.mouse_drag_update = nullptr;
    c_->tty.mouse_drag_release = nullptr;
  }
  void click(struct window_pane *wp, const std::vector<std::string> &command, unsigned int x,
             unsigned int y) {
    struct mouse_event m = at(wp, x, y);
    run(wp, command, 1, c_, &m);
  }

  // Runs the loop until the view's offset changes (the drag timer fired), a bounded number of
  // times in case other timers of the world come first.
  static void await_scroll(struct window_pane *wp) {
    unsigned int before = copy_data(wp)->scroll_offset;
    for (int i = 0; i < 20 && copy_data(wp)->scroll_offset == before; i++)
      event_base_loop(osdep_event_base(), EVLOOP_ONCE);
  }

  struct client *c_ = nullptr;
};

TEST_F(CopyModeMouse, ADragSelectsAndKeepsScrollingWhileHeldOnAnEdgeRow) {
  struct window_pane *wp = pane(20, 5);
  write_lines(wp, numbered(12));  // line0 to line6 in the history, line7 to line11 shown
  ASSERT_EQ(enter_copy_mode(wp), 0);
  press(wp, 1, 1);
  move(wp, 4, 2);
  EXPECT_EQ(selection(wp), "ine8\nline");  // emacs keys: the end cell is not included

  // On the first row the view scrolls at once, then once per timer tick.
  move(wp, 4, 0);
  EXPECT_EQ(copy_data(wp)->scroll_offset, 1u);
  await_scroll(wp);
  EXPECT_EQ(copy_data(wp)->scroll_offset, 2u);
  await_scroll(wp);
  EXPECT_EQ(copy_data(wp)->scroll_offset, 3u);
  EXPECT_EQ(selection(wp), "4\nline5\nline6\nline7\nl");  // from the end up to the start

  // Back inside the pane the scrolling stops.
  move(wp, 2, 2);
  EXPECT_FALSE(evtimer_pending(&copy_data(wp)->drag_timer, nullptr));
  EXPECT_EQ(copy_data(wp)->scroll_offset, 3u);
  EXPECT_EQ(selection(wp), "ne6\nline7\nl");

  // After the release the selection stays and cursor keys no longer move its end.
  release(wp, 2, 2);
  run(wp, {"cursor-down"});
  EXPECT_EQ(selection(wp), "ne6\nline7\nl");
}

TEST_F(CopyModeMouse, APressOnTheSelectionGrabsItsStartOrTheNearerEnd) {
  struct window_pane *wp = pane(20, 5);
  write_lines(wp, numbered(12));
  ASSERT_EQ(enter_copy_mode(wp), 0);
  press(wp, 2, 1);
  move(wp, 6, 3);
  release(wp, 6, 3);
  ASSERT_EQ(selection(wp), "ne8\nline9\nline10");

  // The start's own cell: the start moves and the end stays.
  press(wp, 2, 1);
  move(wp, 0, 2);
  release(wp, 0, 2);
  EXPECT_EQ(selection(wp), "line9\nline10");

  // Inside the selection, nearer the end: the end moves and the start stays.
  press(wp, 4, 3);
  move(wp, 2, 3);
  release(wp, 2, 3);
  EXPECT_EQ(selection(wp), "line9\nli");

  // Outside the selection a press starts a new one.
  press(wp, 1, 1);
  release(wp, 1, 1);
  EXPECT_EQ(copy_data(wp)->sel_start_x, 1u);
  EXPECT_EQ(copy_data(wp)->sel_start_y, 8u);
}

TEST_F(CopyModeMouse, ExtendSelectionMovesTheEndToTheClickAndFollowsADragWithD) {
  struct window_pane *wp = pane(20, 10);
  write_lines(wp, numbered(10));
  ASSERT_EQ(enter_copy_mode(wp), 0);
  press(wp, 1, 3);
  move(wp, 3, 5);
  release(wp, 3, 5);

  // A click below or above: the end goes there and the start stays, even when that runs
  // backwards; the end then stays put.
  click(wp, {"extend-selection"}, 2, 8);
  EXPECT_EQ(selection(wp), "ine3\nline4\nline5\nline6\nline7\nli");
  click(wp, {"extend-selection"}, 2, 1);
  EXPECT_EQ(selection(wp), "ne1\nline2\nl");
  run(wp, {"cursor-down"});
  EXPECT_EQ(selection(wp), "ne1\nline2\nl");

  // Without a selection a click makes an empty one at the click; a shift-drag extends it from
  // that cell until the release.
  run(wp, {"clear-selection"});
  click(wp, {"extend-selection"}, 1, 6);
  EXPECT_EQ(copy_data(wp)->sel_start_x, 1u);
  EXPECT_EQ(copy_data(wp)->sel_end_x, 1u);
  click(wp, {"extend-selection", "-d"}, 4, 6);
  EXPECT_EQ(selection(wp), "ine");
  move(wp, 2, 7);
  EXPECT_EQ(selection(wp), "ine6\nli");
  release(wp, 2, 7);
  run(wp, {"cursor-up"});
  EXPECT_EQ(selection(wp), "ine6\nli");

  // -d without a selection starts a drag at the mouse.
  run(wp, {"clear-selection"});
  click(wp, {"extend-selection", "-d"}, 0, 2);
  move(wp, 3, 2);
  release(wp, 3, 2);
  EXPECT_EQ(selection(wp), "lin");
}

TEST_F(CopyModeMouse, ScrollToMouseFollowsTheSliderAndLeavesAtTheBottomWithE) {
  struct window_pane *wp = pane(20, 5);
  write_lines(wp, numbered(25));  // 20 history lines: the slider is one row of five
  ASSERT_EQ(enter_copy_mode(wp), 0);
  click(wp, {"scroll-to-mouse"}, 19, 0);
  EXPECT_EQ(copy_data(wp)->scroll_offset, 20u);  // the top of the history
  EXPECT_EQ(row(wp, 0).substr(0, 5), "line0");
  click(wp, {"scroll-to-mouse"}, 19, 2);
  EXPECT_EQ(copy_data(wp)->scroll_offset, 10u);
  // Grabbed one row below the slider's top, the same row puts the slider one row higher.
  c_->tty.mouse_slider_mpos = 1;
  click(wp, {"scroll-to-mouse"}, 19, 2);
  EXPECT_EQ(copy_data(wp)->scroll_offset, 15u);
  c_->tty.mouse_slider_mpos = 0;
  click(wp, {"scroll-to-mouse", "-e"}, 19, 3);
  EXPECT_EQ(copy_data(wp)->scroll_offset, 5u);
  ASSERT_FALSE(wp->modes.empty());
  click(wp, {"scroll-to-mouse", "-e"}, 19, 4);  // the bottom, no selection: the mode ends
  EXPECT_TRUE(wp->modes.empty());

  // With a selection the bottom keeps the mode.
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"begin-selection"});
  click(wp, {"scroll-to-mouse", "-e"}, 19, 0);
  click(wp, {"scroll-to-mouse", "-e"}, 19, 4);
  EXPECT_FALSE(wp->modes.empty());
  EXPECT_EQ(copy_data(wp)->scroll_offset, 0u);
}

}  // namespace
