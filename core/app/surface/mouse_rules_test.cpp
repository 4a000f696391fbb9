#include "core/app/surface/mouse_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/terminal/testing/test_terminal.h"

namespace corvath::app {
namespace {

using testing::TestTerminal;

// A press sequence against an injected clock: first press at t=1000 ns at (50, 30).
MouseState firstPress() {
  MouseState m;
  m.left_click_time = 1000;
  m.left_click_xpos = 50;
  m.left_click_ypos = 30;
  m.left_click_count = 1;
  return m;
}

TEST(MouseRules, RepeatedClicksNeedTheIntervalTheDistanceAndTheScreen) {
  const MouseState m = firstPress();
  constexpr uint64_t kInterval = 500;
  struct Case {
    const char* name;
    int64_t now;
    double x, y;
    bool pin_valid;
    bool repeats;
  } cases[] = {
      {"quick, same place", 1200, 50, 30, true, true},
      {"at the interval", 1500, 50, 30, true, true},
      {"past the interval", 1501, 50, 30, true, false},
      {"clock went backwards", 999, 50, 30, true, false},
      {"one cell width away", 1200, 56, 38, true, true},
      {"farther than a cell width", 1200, 60.01, 30, true, false},
      {"another screen", 1200, 50, 30, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(continuesClickSequence(m, {c.now, c.x, c.y, kInterval, 10, c.pin_valid}), c.repeats) << c.name;
  MouseState none;
  EXPECT_FALSE(continuesClickSequence(none, {1200, 0, 0, kInterval, 10, true}));
}

TEST(MouseRules, RepeatedClicksSelectWordsThenLinesOrOutput) {
  EXPECT_EQ(unitAfterClicks(1, false), ClickUnit::word);
  EXPECT_EQ(unitAfterClicks(1, true), ClickUnit::word);
  EXPECT_EQ(unitAfterClicks(2, false), ClickUnit::line);
  EXPECT_EQ(unitAfterClicks(3, false), ClickUnit::line);
  EXPECT_EQ(unitAfterClicks(2, true), ClickUnit::output);
}

int64_t g_now = 0;
TEST(MouseRules, TheClickClockCanBeInjected) {
  MouseState m;
  EXPECT_GT(mouseClockNs(m), 0);
  m.clock = [] { return g_now; };
  g_now = 42;
  EXPECT_EQ(mouseClockNs(m), 42);
}

// Drags on a 10x3 grid of 10-pixel cells.
struct Drag {
  const char* name;
  uint16_t pc;
  uint32_t pr;
  uint32_t po;  // press offset inside its cell, pixels
  uint16_t cc;
  uint32_t cr;
  uint32_t co;
  bool alt;
  const char* want;
};

std::string dragText(TestTerminal& tt, const std::optional<Selection>& s) {
  if (!s) return "none";
  const PageList& pl = tt.t.screen().pages;
  const Point a = *pl.pointFromPin(Point::active, s->start), b = *pl.pointFromPin(Point::active, s->end);
  return std::to_string(a.x) + "," + std::to_string(a.y) + "-" + std::to_string(b.x) + "," + std::to_string(b.y) +
         (s->rectangle ? " rect" : "");
}

TEST(MouseRules, CharacterDragTakesCellsPastSixtyPercent) {
  TestTerminal tt(10, 3);
  const Drag cases[] = {
      {"30% to 70% of the same cell", 3, 0, 3, 3, 0, 7, false, "3,0-3,0"},
      {"30% to 50% of the same cell", 3, 0, 3, 3, 0, 5, false, "none"},
      {"50% back to 20% of the same cell", 3, 0, 5, 3, 0, 2, false, "none"},
      {"80% back to 20% of the same cell", 3, 0, 8, 3, 0, 2, false, "3,0-3,0"},
      {"80% to 70% of the next cell", 3, 0, 8, 4, 0, 7, false, "4,0-4,0"},
      {"80% to 50% of the next cell", 3, 0, 8, 4, 0, 5, false, "none"},
      {"80% to 20% of the previous cell", 3, 0, 8, 2, 0, 2, false, "3,0-2,0"},
      {"50% to 70% of the previous cell", 3, 0, 5, 2, 0, 7, false, "none"},
      {"20% to 20% of the previous cell", 3, 0, 2, 2, 0, 2, false, "2,0-2,0"},
      {"across the row end", 9, 0, 1, 0, 1, 7, false, "9,0-0,1"},
      {"right 40% of the last column into the next row", 9, 0, 8, 0, 1, 7, false, "0,1-0,1"},
      {"to a lower row, left of the press", 5, 0, 5, 2, 1, 3, false, "5,0-1,1"},
      {"backward over rows", 2, 2, 2, 7, 0, 8, false, "1,2-8,0"},
      {"rectangle across rows", 9, 0, 1, 0, 1, 7, true, "8,0-1,1 rect"},
      {"rectangle in one column", 4, 0, 3, 4, 2, 7, true, "4,0-4,2 rect"},
      {"rectangle in one column, not crossed", 4, 0, 8, 4, 2, 7, true, "none"},
      {"rectangle to the right", 1, 2, 2, 5, 0, 9, true, "1,2-5,0 rect"},
  };
  for (const Drag& c : cases) {
    CharacterDrag d;
    d.press = *tt.t.screen().activePin(c.pc, c.pr);
    d.pointer = *tt.t.screen().activePin(c.cc, c.cr);
    d.press_x = c.pc * 10.0 + c.po;
    d.pointer_x = c.cc * 10.0 + c.co;
    d.columns = 10;
    d.cell_width = 10;
    d.alt = c.alt;
    EXPECT_EQ(dragText(tt, characterSelection(d)), c.want) << c.name;
  }
}

TEST(MouseRules, CharacterDragOffsetsAreClampedAndPadded) {
  TestTerminal tt(10, 3);
  CharacterDrag d;
  d.press = *tt.t.screen().activePin(0, 0);
  d.pointer = *tt.t.screen().activePin(0, 0);
  d.columns = 10;
  d.cell_width = 10;
  d.left_padding = 4;
  d.press_x = 4 + 1;  // 10% after the padding
  d.pointer_x = 4 + 7;
  EXPECT_EQ(dragText(tt, characterSelection(d)), "0,0-0,0");
  // Left of the view counts as the first pixel; far right as the last one.
  d.pointer_x = -50;
  EXPECT_EQ(dragText(tt, characterSelection(d)), "none");
  d.press = *tt.t.screen().activePin(9, 0);
  d.pointer = *tt.t.screen().activePin(9, 0);
  d.press_x = 4 + 90;
  d.pointer_x = 1e12;
  EXPECT_EQ(dragText(tt, characterSelection(d)), "9,0-9,0");
  d.cell_width = 0;
  EXPECT_EQ(characterSelection(d), std::nullopt);
}

TEST(MouseRules, ScrollDeltasBecomeWholeRowsAndColumns) {
  const config::MouseScrollMultiplier f;  // precision 1, discrete 3
  MouseState m;
  // One notch up scrolls three rows; a fraction of a notch counts as one.
  EXPECT_EQ(scrollSteps(m, 0, 1, false, f, 10, 20).rows, 3);
  EXPECT_EQ(scrollSteps(m, 0, 0.3, false, f, 10, 20).rows, 3);
  EXPECT_EQ(scrollSteps(m, 0, -2, false, f, 10, 20).rows, -6);
  EXPECT_EQ(m.pending_scroll_y, 0);
  // Precise deltas gather until a cell height; no fraction is carried afterwards.
  EXPECT_EQ(scrollSteps(m, 0, 8, true, f, 10, 20).rows, 0);
  EXPECT_EQ(scrollSteps(m, 0, 8, true, f, 10, 20).rows, 0);
  EXPECT_EQ(scrollSteps(m, 0, 29, true, f, 10, 20).rows, 2);
  EXPECT_NEAR(m.pending_scroll_y, 0, 1e-9);
  EXPECT_EQ(scrollSteps(m, 0, -19, true, f, 10, 20).rows, 0);
  EXPECT_EQ(scrollSteps(m, 0, -1, true, f, 10, 20).rows, -1);
  // Columns: notches round halves away from zero; precise ones gather by cell width.
  EXPECT_EQ(scrollSteps(m, 1.5, 0, false, f, 10, 20).columns, 2);
  EXPECT_EQ(scrollSteps(m, -1.5, 0, false, f, 10, 20).columns, -2);
  EXPECT_EQ(scrollSteps(m, 0.4, 0, false, f, 10, 20).columns, 0);
  EXPECT_EQ(scrollSteps(m, 4, 0, true, f, 10, 20).columns, 0);
  EXPECT_EQ(scrollSteps(m, 7, 0, true, f, 10, 20).columns, 1);
  EXPECT_NEAR(m.pending_scroll_x, 0, 1e-9);
}

TEST(MouseRules, ScrollDeltasFromTheApplicationAreMadeSafe) {
  const config::MouseScrollMultiplier f;
  MouseState m;
  EXPECT_EQ(scrollSteps(m, 0, 5, true, f, 10, 20).rows, 0);
  // Non-finite deltas, and deltas that would make the pending amount non-finite, are ignored.
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    const ScrollSteps s = scrollSteps(m, bad, bad, true, f, 10, 20);
    EXPECT_EQ(s.rows, 0);
    EXPECT_EQ(s.columns, 0);
    EXPECT_EQ(m.pending_scroll_y, 5);
  }
  EXPECT_EQ(scrollSteps(m, 0, 1e308, false, f, 10, 20).rows, 0);
  EXPECT_EQ(m.pending_scroll_y, 5);
  // Huge finite amounts are bounded per event.
  EXPECT_EQ(scrollSteps(m, 1e300, 1e300, true, f, 10, 20).rows, kMaxScrollSteps);
  EXPECT_EQ(scrollSteps(m, -1e30, -1e30, false, f, 10, 20).columns, -kMaxScrollSteps);
  // A zero cell size yields nothing rather than a division by zero.
  MouseState z;
  EXPECT_EQ(scrollSteps(z, 3, 3, true, f, 0, 0).rows, 0);
}

TEST(MouseRules, CaretRectangleFollowsTheCursorAndThePreedit) {
  CaretInput in;
  in.size.screen_width = 100;
  in.size.screen_height = 60;
  in.size.cell_width = 10;
  in.size.cell_height = 20;
  CaretOutput o = caretRect(in);
  EXPECT_EQ(o.x, 5);
  EXPECT_EQ(o.y, 20);
  EXPECT_EQ(o.width, 0);  // column 0, no preedit
  EXPECT_EQ(o.height, 20);
  in.column = 2;
  in.row = 1;
  in.preedit_cells = 3;
  in.scale_x = 2;
  in.scale_y = 2;
  in.size.padding_left = 4;
  in.size.padding_top = 6;
  in.size.padding_right = 6;
  o = caretRect(in);
  EXPECT_EQ(o.x, (5 + 4 + 20) / 2.0);
  EXPECT_EQ(o.y, (20 + 6 + 20) / 2.0);
  EXPECT_EQ(o.width, 30);  // in pixels, not divided by the scale
  EXPECT_EQ(o.height, 10);
  // The preedit stops at the last column.
  in.column = 7;
  EXPECT_EQ(caretRect(in).width, 10);
  in.column = 8;
  EXPECT_EQ(caretRect(in).width, 0);
  // A cursor past the view's last column (a view narrowed before the grid follows) gives a
  // negative width.
  in.column = 9;
  EXPECT_EQ(caretRect(in).width, -10);
  // Paddings wider than the view leave no room at all.
  in.column = 0;
  in.size.padding_left = 80;
  in.size.padding_right = 80;
  EXPECT_EQ(caretRect(in).width, -10);
}

}  // namespace
}  // namespace corvath::app
