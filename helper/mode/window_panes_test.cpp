// display-panes over small windows checked cell by cell: the line-drawing borders between tiled
// panes with their junctions, the pane status lines' borders, a floating pane's box, scaling, and
// a click on a floating pane drawn over a tiled one.
#include <string>

#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen_write.h"
#include "helper/session/layout.h"
#include "helper/testing/session_test_util.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"

namespace {

class DisplayPanes : public ObjectWorld {
 protected:
  void TearDown() override {
    while (cmdq_next(nullptr) != 0) {
    }
    ObjectWorld::TearDown();
  }

  struct window *window(unsigned int sx, unsigned int sy) {
    session_ = new_session("panes");
    return new_window(session_, 0, sx, sy)->window;
  }

  static void command(const std::string &text) {
    char *error = nullptr;
    struct cmdq_state *state = cmdq_new_state(nullptr, nullptr, 0);
    EXPECT_EQ(cmd_parse_and_append(text.c_str(), nullptr, nullptr, state, &error),
              CMD_PARSE_SUCCESS)
        << (error != nullptr ? error : "");
    free(error);
    cmdq_free_state(state);
    while (cmdq_next(nullptr) != 0) {
    }
  }

  void press(struct window_pane *wp, key_code key, struct mouse_event *m = nullptr) {
    ASSERT_FALSE(wp->modes.empty());
    struct window_mode_entry *wme = wp->modes.front();
    wme->mode->key(wme, nullptr, session_, session_->curw, key, m);
  }

  // The character drawn at (x, y) of what the pane shows, upper-cased when it is a line-drawing
  // cell in the border style (so "x" is a vertical border and "x" text stays lower-case).
  static char at(struct window_pane *wp, unsigned int x, unsigned int y) {
    struct grid_cell gc;
    grid_get_cell(wp->screen->grid, x, screen_hsize(wp->screen) + y, &gc);
    char ch = gc.data.size == 1 ? (char)gc.data.data[0] : '?';
    if (gc.attr & GRID_ATTR_CHARSET) {
      struct grid_cell border;
      style_apply(&border, wp->window->options, "display-panes-border-style", nullptr);
      if (gc.bg == border.bg && gc.fg == border.fg)
        ch = (char)toupper((unsigned char)ch);
    }
    return ch;
  }

  static std::string column(struct window_pane *wp, unsigned int x) {
    std::string out;
    for (unsigned int y = 0; y < screen_size_y(wp->screen); y++)
      out += at(wp, x, y);
    return out;
  }
  static std::string line(struct window_pane *wp, unsigned int y, unsigned int x0,
                          unsigned int x1) {
    std::string out;
    for (unsigned int x = x0; x <= x1; x++)
      out += at(wp, x, y);
    return out;
  }

  struct session *session_ = nullptr;
};

TEST_F(DisplayPanes, TiledBordersJoinWhereTheyMeet) {
  struct window *w = window(41, 10);
  struct window_pane *left = w->active;
  struct window_pane *top = split_pane(left, LAYOUT_LEFTRIGHT);
  ASSERT_NE(top, nullptr);
  struct window_pane *bottom = split_pane(top, LAYOUT_TOPBOTTOM);
  ASSERT_NE(bottom, nullptr);
  unsigned int bx = top->layout_cell->xoff - 1;
  unsigned int by = top->layout_cell->yoff + top->layout_cell->sy;
  ASSERT_EQ(bx, 20u);

  command("display-panes -d 0 -t %" + std::to_string(left->id));
  ASSERT_EQ(left->screen->grid->sx, 41u);  // zoomed on the whole window: drawn unscaled
  // The vertical line, with a tee where the right side's horizontal line meets it.
  std::string expected(10, 'X');
  expected[by] = 'T';
  EXPECT_EQ(column(left, bx), expected);
  EXPECT_EQ(line(left, by, bx + 1, 40), std::string(20, 'Q'));
  EXPECT_NE(at(left, 5, by), 'Q');  // no line across the left pane
  press(left, 'q');
  EXPECT_TRUE(left->modes.empty());

  // Status lines at the top: the panes at the window's top edge draw a line on their first row,
  // which meets the vertical line in a tee pointing down.
  options_set_number(w->options, "pane-border-status", 1);
  command("display-panes -d 0 -t %" + std::to_string(left->id));
  EXPECT_EQ(at(left, bx, 0), 'W');
  EXPECT_EQ(line(left, 0, 0, 19), std::string(20, 'Q'));
  EXPECT_EQ(line(left, 0, 21, 40), std::string(20, 'Q'));
  // The zoomed pane keeps a row for its status line, so the layout's ten rows are scaled to
  // the nine shown.
  ASSERT_NE(top->saved_layout_cell, nullptr);
  unsigned int rows = screen_size_y(left->screen);
  by = rows * (top->saved_layout_cell->yoff + top->saved_layout_cell->sy) / 10;
  EXPECT_EQ(at(left, bx, by), 'T');  // the bottom pane's status sits on the split line
}

// The zoom gives the picked pane the whole window, and its program may redraw for that size: the
// drawing keeps showing the pane as it was before the zoom.
TEST_F(DisplayPanes, TheZoomedPaneIsDrawnAsItWasBeforeTheZoom) {
  struct window *w = window(41, 10);
  struct window_pane *left = w->active;
  ASSERT_NE(split_pane(left, LAYOUT_LEFTRIGHT), nullptr);
  auto write_at = [](struct screen *s, unsigned int y, const char *text) {
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, s);
    screen_write_cursormove(&ctx, 0, (int)y, 0);
    screen_write_nputs(&ctx, -1, &grid_default_cell, "%s", text);
    screen_write_stop(&ctx);
  };
  write_at(&left->base, 8, "before");
  options_set_string(w->options, "display-panes-format", 0, "%s", "");

  command("display-panes -d 0 -t %" + std::to_string(left->id));
  ASSERT_TRUE(w->flags & WINDOW_ZOOMED);
  write_at(&left->base, 8, "AFTER!");
  struct window_mode_entry *wme = left->modes.front();
  wme->mode->resize(wme, screen_size_x(left->screen), screen_size_y(left->screen));
  EXPECT_EQ(line(left, 8, 0, 5), "before");
}

TEST_F(DisplayPanes, AFloatingPaneIsBoxedAndAClickOnItPicksIt) {
  struct window *w = window(80, 24);
  struct window_pane *tiled = w->active;
  struct window_pane *f = floating_pane(w);
  ASSERT_NE(f, nullptr);
  struct layout_cell *lc = f->layout_cell;
  unsigned int x0 = lc->xoff - 1, y0 = lc->yoff - 1, x1 = lc->xoff + lc->sx,
               y1 = lc->yoff + lc->sy;

  command("display-panes -d 0 -t %" + std::to_string(tiled->id) + " 'set -s @picked %%'");
  ASSERT_FALSE(tiled->modes.empty());
  EXPECT_EQ(at(tiled, x0, y0), 'L');
  EXPECT_EQ(at(tiled, x1, y0), 'K');
  EXPECT_EQ(at(tiled, x0, y1), 'M');
  EXPECT_EQ(at(tiled, x1, y1), 'J');
  EXPECT_EQ(line(tiled, y0, x0 + 1, x1 - 1), std::string(x1 - x0 - 1, 'Q'));
  EXPECT_EQ(column(tiled, x1).substr(y0 + 1, y1 - y0 - 1), std::string(y1 - y0 - 1, 'X'));

  struct mouse_event m = {};
  m.valid = 1;
  m.statusat = -1;
  m.x = x0 + 3;
  m.y = y0 + 2;
  m.wp = (int)tiled->id;
  press(tiled, key_string_lookup_string("MouseDown1Pane"), &m);
  EXPECT_TRUE(tiled->modes.empty());
  while (cmdq_next(nullptr) != 0) {
  }
  EXPECT_EQ(std::string(options_get_string(global_options, "@picked")),
            "%" + std::to_string(f->id));
}

TEST_F(DisplayPanes, AnUnzoomedPaneShowsTheWindowScaledDown) {
  struct window *w = window(40, 10);
  struct window_pane *left = w->active;
  struct window_pane *right = split_pane(left, LAYOUT_LEFTRIGHT);
  ASSERT_NE(right, nullptr);
  ASSERT_EQ(left->sx, 20u);

  command("display-panes -Z -d 0 -t %" + std::to_string(left->id));
  EXPECT_FALSE(w->flags & WINDOW_ZOOMED);
  // The border's column 20 of 40 lands on column 20 * 20 / 40 = 10 of the 20 shown; the rows
  // fit and are scaled by one.
  EXPECT_EQ(column(left, 10), std::string(10, 'X'));
  EXPECT_NE(at(left, 19, 5), 'X');
  press(left, '\033');
  EXPECT_TRUE(left->modes.empty());
  EXPECT_FALSE(w->flags & WINDOW_ZOOMED);
}

}  // namespace
