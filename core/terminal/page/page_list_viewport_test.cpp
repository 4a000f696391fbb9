// Points, pins, iterators, the viewport and row erasure, on lists of narrow pages: 5000 columns
// leave room for 9 rows in a standard block, so a few dozen rows span several nodes.

#include <gtest/gtest.h>

#include <random>

#include "core/terminal/page/page_list.h"
#include "core/terminal/testing/page_list_check.h"

namespace corvath {
namespace {

using testing::expectListInvariants;
using Scroll = PageList::ScrollTarget;

// Nine rows take 360000 bytes of cells, which fit in the 409600-byte block beside the 25708 bytes
// of standard stores; a tenth row would not.
constexpr uint16_t kCols = 5000;

// A snapshot in list order: take it again after anything that adds or removes nodes.
std::vector<PageList::Node*> nodes(const PageList& list) {
  std::vector<PageList::Node*> v;
  for (auto* n = list.first(); n != nullptr; n = n->next) v.push_back(n);
  return v;
}

// A list of `rows` screen rows and `total` rows in all; every row is marked with its index in
// cell 0 (index + 1 as the code point).
void makeList(PageList& list, uint16_t rows, size_t total, std::optional<uint64_t> max_size = {}) {
  PageList::Options o;
  o.cols = kCols;
  o.rows = rows;
  o.max_size = max_size;
  // ASSERT_* needs a function returning void, so the list is filled through a reference. A failure
  // here leaves this helper but not the calling test.
  ASSERT_EQ(list.init(o), PageError::none);
  // The node counts and row positions that the tests below spell out depend on this value.
  ASSERT_EQ(list.first()->data.capacity.rows, 9);
  while (list.totalRows() < total) ASSERT_EQ(list.grow().error, PageError::none);
  // Marks start at 1, so screen row 20 reads as 21 and an unwritten cell, with code point 0,
  // cannot pass for a marked row.
  size_t i = 0;
  for (auto* n : nodes(list))
    for (size_t y = 0; y < n->data.rows; ++y) n->data.cell(0, y) = Cell::init(static_cast<uint32_t>(++i));
}

// Reads column 0 whatever the pin's own column is.
uint32_t mark(const Pin& p) { return p.node->data.cell(0, p.y).codepoint(); }

TEST(Points, ResolveInEachArea) {
  PageList list;
  makeList(list, 4, 24);  // nodes of 9, 9, 6 rows; history 20 rows
  // The active area starts at screen row 20, which is row 2 of the third node (9 + 9 + 2).
  auto n = nodes(list);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_FALSE(list.pin({Point::active, kCols, 0}));
  EXPECT_FALSE(list.pin({Point::active, 0, 4})) << "nothing below the active area";
  EXPECT_EQ(mark(*list.pin({Point::active, 0, 0})), 21u);
  EXPECT_EQ(mark(*list.pin({Point::screen, 0, 23})), 24u);
  EXPECT_EQ(mark(*list.pin({Point::history, 0, 10})), 11u);
  list.scroll({Scroll::top});
  EXPECT_EQ(mark(*list.pin({Point::viewport, 0, 10})), 11u) << "past the viewport's height";
  EXPECT_EQ(list.getTopLeft(Point::active).node, n[2]);
  EXPECT_EQ(list.getTopLeft(Point::active).y, 2);
  // History covers screen rows 0 to 19, so its last mark is 20. The viewport, scrolled to the top,
  // covers rows 0 to 3 and ends on mark 4.
  EXPECT_EQ(mark(*list.getBottomRight(Point::history)), 20u);
  EXPECT_EQ(mark(*list.getBottomRight(Point::viewport)), 4u);
  EXPECT_EQ(list.getBottomRight(Point::screen)->x, kCols - 1);

  // With as many rows as the screen is high there is no history, and so no last row to return.
  PageList fresh;
  makeList(fresh, 4, 4);
  EXPECT_FALSE(fresh.getBottomRight(Point::history));
}

TEST(Pins, MoveAcrossNodesAndOverflowAtTheEnds) {
  PageList list;
  makeList(list, 4, 24);
  auto n = nodes(list);
  Pin top{n[0], 0, 7, false};
  // A move that runs off the list stops at the end it reached and reports the rows it could not
  // take.
  auto up = top.upOverflow(1);
  EXPECT_TRUE(up.overflow);
  EXPECT_EQ(up.remaining, 1u);
  EXPECT_EQ(up.pin, top);
  // Row 2 of the third node is screen row 20; five up is row 15, mark 16, in the second node.
  auto across = Pin{n[2], 2, 0, false}.upOverflow(5);
  EXPECT_FALSE(across.overflow);
  EXPECT_EQ(mark(across.pin), 16u);
  // From row 0 only 23 steps are possible in 24 rows, so 30 - 23 = 7 remain.
  auto down = top.downOverflow(30);
  EXPECT_TRUE(down.overflow);
  EXPECT_EQ(down.remaining, 7u);
  EXPECT_EQ(mark(down.pin), 24u);
  EXPECT_EQ(mark(*top.down(17)), 18u);
}

TEST(Pins, IsBetweenComparesInListOrder) {
  PageList list;
  makeList(list, 4, 24);
  auto n = nodes(list);
  // Both ends are inclusive, and columns matter only on the first and last rows: column 6 on row 4
  // is past the end, column 4 on row 2 is before the start, and column 0 on row 3 is inside.
  Pin t{n[0], 2, 5, false}, b{n[0], 4, 5, false};
  EXPECT_FALSE((Pin{n[0], 4, 6, false}).isBetween(t, b));
  EXPECT_TRUE((Pin{n[0], 4, 5, false}).isBetween(t, b));
  EXPECT_TRUE((Pin{n[0], 3, 0, false}).isBetween(t, b));
  EXPECT_FALSE((Pin{n[0], 2, 4, false}).isBetween(t, b));
  EXPECT_FALSE((Pin{n[1], 0, 0, false}).isBetween(t, b));
  // With the ends in different nodes, rows of the node between them count as inside whatever their
  // row number.
  Pin far{n[2], 1, 0, false};
  EXPECT_TRUE((Pin{n[1], 8, 0, false}).isBetween(t, far));
  EXPECT_FALSE((Pin{n[2], 2, 0, false}).isBetween(t, far));
}

TEST(PageIterator, YieldsRunsOfRowsPerNode) {
  PageList list;
  makeList(list, 4, 24);
  auto n = nodes(list);
  // The iterator is taken by value, so the caller's copy does not advance. Each run is a half-open
  // range of rows: {4, 5} is row 4 alone.
  auto collect = [](PageIterator it) {
    std::vector<std::tuple<PageList::Node*, int, int>> out;
    while (auto c = it.next()) out.emplace_back(c->node, c->start, c->end);
    return out;
  };
  PageIterator one;
  one.row = Pin{n[1], 4, 0, false};
  one.limit_pin = Pin{n[1], 4, 9, false};
  EXPECT_EQ(collect(one), (std::vector<std::tuple<PageList::Node*, int, int>>{{n[1], 4, 5}}));
  PageIterator all;
  all.row = Pin{n[0], 0, 0, false};
  EXPECT_EQ(collect(all), (std::vector<std::tuple<PageList::Node*, int, int>>{
                              {n[0], 0, 9}, {n[1], 0, 9}, {n[2], 0, 6}}));
  PageIterator up;
  up.direction = PageIterator::Direction::up;
  up.row = Pin{n[2], 5, 0, false};
  // Upward runs still have start below end; only the nodes come in reverse. Twelve rows are the 6
  // of the last node plus rows 3 to 8 of the one before.
  up.limit_count = 12;
  EXPECT_EQ(collect(up), (std::vector<std::tuple<PageList::Node*, int, int>>{{n[2], 0, 6}, {n[1], 3, 9}}));
  PageIterator up_to;
  up_to.direction = PageIterator::Direction::up;
  up_to.row = Pin{n[1], 2, 0, false};
  // The limit pin's own row is included, so the last run is rows 7 and 8.
  up_to.limit_pin = Pin{n[0], 7, 0, false};
  EXPECT_EQ(collect(up_to), (std::vector<std::tuple<PageList::Node*, int, int>>{{n[1], 0, 3}, {n[0], 7, 9}}));
}

TEST(PromptIterator, FindsPromptsAndSkipsTheirContinuations) {
  PageList list;
  makeList(list, 4, 24);
  auto kind = [&](uint32_t row, uint8_t k) { list.pin({Point::screen, 0, row})->rowRef().setSemanticPrompt(k); };
  kind(0, 2);
  kind(1, 2);
  kind(5, 1);
  kind(6, 2);
  kind(7, 2);
  kind(8, 2);  // crosses into the next node
  kind(9, 2);
  kind(12, 3);
  // Starting at row 2 leaves the block at rows 0 and 1 behind. Row 5 is found as mark 6, rows 6 to
  // 9 are skipped as its continuation across the node border, and row 12 follows as mark 13.
  PromptIterator down;
  down.row = list.pin({Point::screen, 0, 2});
  std::vector<uint32_t> got;
  while (auto p = down.next()) got.push_back(mark(*p));
  EXPECT_EQ(got, (std::vector<uint32_t>{6, 13}));

  PromptIterator up;
  up.direction = PageIterator::Direction::up;
  // Rows 1 and 0 are both kind 2 with no prompt above them. The result is row 1, where the walk
  // met the block, and nothing is left after it.
  up.row = list.pin({Point::screen, 0, 1});
  auto r = up.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(mark(*r), 2u) << "a continuation block reaching the top yields its start";
  EXPECT_FALSE(up.next());

  PromptIterator up2;
  up2.direction = PageIterator::Direction::up;
  // The walk goes up through rows 9 to 6, across the node border, to the prompt on row 5.
  up2.row = list.pin({Point::screen, 0, 9});
  r = up2.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(mark(*r), 6u) << "the prompt that the continuation rows belong to";
}

TEST(Viewport, ScrollingMovesBetweenActiveTopAndPin) {
  {
    PageList list;
    makeList(list, 4, 7);  // 3 history rows
    // Five rows up from an active top at row 3 overflows, which gives top. One down then pins row
    // 1, mark 2, and five more reach row 6, past the active top, so the viewport is active again.
    list.scroll({Scroll::delta_row, 0, -5});
    EXPECT_EQ(list.viewport(), PageList::Viewport::top);
    list.scroll({Scroll::delta_row, 0, 1});
    EXPECT_EQ(list.viewport(), PageList::Viewport::pin);
    EXPECT_EQ(mark(list.viewportPin()), 2u);
    list.scroll({Scroll::delta_row, 0, 5});
    EXPECT_EQ(list.viewport(), PageList::Viewport::active);
  }
  {
    PageList list;
    makeList(list, 4, 4);
    // An explicit scroll to the top selects that state even without history; the next move down
    // settles on active, because row 0 is already the active top.
    list.scroll({Scroll::top});
    EXPECT_EQ(list.viewport(), PageList::Viewport::top);
    list.scroll({Scroll::delta_row, 0, 1});
    EXPECT_EQ(list.viewport(), PageList::Viewport::active);
  }
  {
    PageList list;
    makeList(list, 4, 40);
    uint64_t gen = list.generation();
    list.scroll({Scroll::row, 0});
    EXPECT_EQ(list.viewport(), PageList::Viewport::top);
    // No offset is cached yet, so row 25 is found by counting from the end; the scroll to row 10
    // below then moves relative to it.
    list.scroll({Scroll::row, 25});
    EXPECT_EQ(list.viewport(), PageList::Viewport::pin);
    EXPECT_EQ(list.viewportPinRowOffset(), 25u);
    EXPECT_EQ(mark(list.viewportPin()), 26u);
    list.scroll({Scroll::row, 10});
    EXPECT_EQ(list.viewportPinRowOffset(), 10u);
    EXPECT_EQ(mark(list.viewportPin()), 11u);
    list.scroll({Scroll::row, 36});
    EXPECT_EQ(list.viewport(), PageList::Viewport::active);
    // Four scrolls since gen was read, each counted once.
    EXPECT_EQ(list.generation(), gen + 4);
    Pin target = *list.pin({Point::screen, 0, 5});
    list.scroll({Scroll::pin, 0, 0, &target});
    EXPECT_EQ(list.viewport(), PageList::Viewport::pin);
    // A pin target carries no absolute row number, so no offset is cached for it.
    EXPECT_FALSE(list.viewportPinRowOffset());
  }
  {
    PageList list;
    makeList(list, 4, 12, 0);
    list.scroll({Scroll::top});
    EXPECT_EQ(list.viewport(), PageList::Viewport::active) << "no scrollback: always active";
  }
}

TEST(Viewport, DeltaPromptJumpsBetweenPrompts) {
  PageList list;
  makeList(list, 4, 30);
  for (uint32_t row : {3u, 10u, 20u}) list.pin({Point::screen, 0, row})->rowRef().setSemanticPrompt(1);
  // The active area starts at row 26. One prompt up is row 20, two more are rows 10 and 3, and one
  // down from there is row 10 again, each seen as its index plus one.
  list.scroll({Scroll::delta_prompt, 0, -1});
  EXPECT_EQ(mark(list.viewportPin()), 21u);
  list.scroll({Scroll::delta_prompt, 0, -2});
  EXPECT_EQ(mark(list.viewportPin()), 4u);
  list.scroll({Scroll::delta_prompt, 0, 1});
  EXPECT_EQ(mark(list.viewportPin()), 11u);
  list.scroll({Scroll::delta_prompt, 0, 5});
  EXPECT_EQ(mark(list.viewportPin()), 21u) << "the last prompt found";
}

TEST(PinRestoreList, PutsPinsBackAtTheirActiveCoordinates) {
  PageList list;
  makeList(list, 4, 20);
  // The pin starts on screen row 0, away from the active area, so the final equality holds only if
  // apply() moved it.
  Pin* p = list.trackPin(*list.pin({Point::screen, 0, 0}));
  PinRestoreList restore{&list, {{p, 7, 2}}};
  restore.apply();
  EXPECT_EQ(*p, *list.pin({Point::active, 7, 2}));
}

TEST(EraseRows, WholeHistoryAcrossPages) {
  PageList list;
  makeList(list, 4, 33);  // nodes 9, 9, 9, 6; the active area is rows 2-5 of the last
  auto n = nodes(list);
  Pin* in_history = list.trackPin(Pin{n[1], 3, 4, false});
  Pin* on_last_history_row = list.trackPin(Pin{n[3], 1, 0, false});
  Pin* in_active = list.trackPin(Pin{n[3], 4, 9, false});
  // Erasing 29 history rows drops three whole nodes and the first two rows of the fourth, whose
  // node survives with its rows shifted up.
  list.eraseRows({Point::history, 0, 0});
  EXPECT_EQ(nodes(list), std::vector<PageList::Node*>{n[3]});
  EXPECT_EQ(list.totalRows(), 4u);
  EXPECT_EQ(mark(Pin{n[3], 0, 0, false}), 30u);
  // Pins on erased rows are not dropped: they go to the first remaining row and are marked
  // garbage. The pin on a surviving row keeps its column and moves from row 4 to row 2.
  for (Pin* p : {in_history, on_last_history_row}) {
    EXPECT_EQ(p->node, n[3]);
    EXPECT_EQ(p->y, 0);
    EXPECT_TRUE(p->garbage);
  }
  EXPECT_EQ(in_active->y, 2);
  EXPECT_EQ(in_active->x, 9);
  EXPECT_FALSE(in_active->garbage);
  expectListInvariants(list);
}

TEST(EraseRows, TheOnlyNodeStaysEmptyWithANewSerial) {
  PageList list;
  makeList(list, 4, 4);
  PageList::Node* only = list.first();
  // The node pointer stays the same, so only the serial shows that its contents were replaced.
  uint64_t serial = only->serial;
  list.eraseRows({Point::screen, 0, 0});
  EXPECT_EQ(list.first(), only);
  EXPECT_EQ(only->data.rows, 0);
  EXPECT_NE(only->serial, serial);
}

TEST(EraseRows, ActiveRowsAboveTheCursorAreRefilledAtTheBottom) {
  PageList list;
  makeList(list, 10, 25);
  Pin* cursor = list.trackPin(*list.pin({Point::active, 3, 5}));
  uint32_t cursor_mark = mark(*cursor);
  uint32_t history_mark = mark(*list.pin({Point::screen, 0, 14}));
  // The second point is inclusive, so five rows go. Five blank ones are added at the bottom, which
  // keeps the total at 25, moves the cursor from active row 5 to 0 and leaves history alone.
  list.eraseRows({Point::active, 0, 0}, Point{Point::active, 0, 4});
  EXPECT_EQ(list.totalRows(), 25u);
  EXPECT_EQ(mark(*list.pin({Point::active, 0, 0})), cursor_mark);
  EXPECT_EQ(*cursor, *list.pin({Point::active, 3, 0}));
  EXPECT_EQ(mark(*list.pin({Point::screen, 0, 14})), history_mark);
  for (uint32_t y = 5; y < 10; ++y) EXPECT_EQ(list.pin({Point::active, 0, y})->cellRef().raw, 0u) << y;
  expectListInvariants(list);
}

TEST(EraseRows, APinnedViewportWhoseRowsGoEndsAtTheTop) {
  PageList list;
  makeList(list, 4, 40);
  list.scroll({Scroll::row, 10});
  ASSERT_EQ(list.viewport(), PageList::Viewport::pin);
  // The viewport's row 10 is among rows 0 to 19, which are erased. The first surviving row becomes
  // the list's first, and that is the top state, not a pin.
  list.eraseRows({Point::history, 0, 0}, Point{Point::history, 0, 19});
  EXPECT_EQ(list.viewport(), PageList::Viewport::top);
  EXPECT_EQ(list.totalRows(), 20u);
  expectListInvariants(list);
}

TEST(PageListFuzz, InvariantsHoldThroughMixedOperations) {
  // A fixed seed makes a failing sequence repeat exactly.
  std::mt19937 rng(1234);
  for (int round = 0; round < 3; ++round) {
    PageList list;
    PageList::Options o;
    o.cols = kCols;
    o.rows = 5;
    // Round 0 runs without scrollback, round 1 with a limit of 30 lines, and round 2 with neither
    // limit set.
    o.max_size = round == 0 ? std::optional<uint64_t>(0) : std::nullopt;
    o.max_lines = round == 1 ? std::optional<uint64_t>(30) : std::nullopt;
    ASSERT_EQ(list.init(o), PageError::none);
    std::vector<Pin*> pins;
    for (int step = 0; step < 3000; ++step) {
      switch (rng() % 12) {
        case 0: case 1: case 2: case 3:
          ASSERT_EQ(list.grow().error, PageError::none);
          break;
        case 4: {
          Scroll s;
          s.kind = static_cast<Scroll::Kind>(rng() % 5);
          // Reaches up to two rows beyond the end, so targets past the last row are tried too.
          s.row_value = rng() % (list.totalRows() + 3);
          s.delta = static_cast<int64_t>(rng() % 40) - 20;
          list.scroll(s);
          break;
        }
        case 5: {
          auto p = list.pin({Point::screen, static_cast<uint16_t>(rng() % kCols),
                             static_cast<uint32_t>(rng() % list.totalRows())});
          if (p) pins.push_back(list.trackPin(*p));
          break;
        }
        case 6:
          if (!pins.empty()) {
            size_t i = rng() % pins.size();
            list.untrackPin(pins[i]);
            // The pointer must leave the vector together with the tracking, or a later step could
            // untrack it again.
            pins.erase(pins.begin() + static_cast<long>(i));
          }
          break;
        case 7:
          if (rng() % 8 == 0) list.eraseRows({Point::history, 0, 0});
          break;
        case 8: {
          auto all = nodes(list);
          auto* n = all[rng() % all.size()];
          auto r = list.increaseCapacity(n, static_cast<PageList::Adjustment>(rng() % 5));
          ASSERT_EQ(r.error, PageError::none);
          break;
        }
        case 9:
          (void)list.compressScrollback();
          break;
        case 10: {
          auto all = nodes(list);
          // Mixed with the compression of case 9, this brings pages back at random moments between
          // the other operations.
          all[rng() % all.size()]->restorePage();
          break;
        }
        case 11:
          if (rng() % 4 == 0) {
            uint32_t y = static_cast<uint32_t>(rng() % 5);
            list.eraseRows({Point::active, 0, y}, Point{Point::active, 0, y});
          }
          break;
      }
      expectListInvariants(list);
      // Stops at the first broken step, so one fault does not repeat through the remaining steps.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace corvath
