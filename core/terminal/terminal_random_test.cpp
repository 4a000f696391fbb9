// Random operations on small terminals: no operation may crash, leak or leave the cursor's pin
// away from the cursor's position, and style references must balance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/testing/test_terminal.h"

namespace corvath {
namespace {

// Looks the cursor's coordinates up as a pin and compares node, row and column with the pin the
// cursor carries. The bounds come first, so the lookup runs with coordinates inside the screen. A
// failed ASSERT returns from this helper alone, which is why the test asks HasFatalFailure after
// the call.
void expectCursorConsistent(Terminal& t, const std::string& where) {
  Screen& s = t.screen();
  ASSERT_LT(s.cursor.x, t.cols) << where;
  ASSERT_LT(s.cursor.y, t.rows) << where;
  std::optional<Pin> p = s.activePin(s.cursor.x, s.cursor.y);
  ASSERT_TRUE(p) << where;
  ASSERT_EQ(p->node, s.cursor.page_pin->node) << where;
  ASSERT_EQ(p->y, s.cursor.page_pin->y) << where;
  ASSERT_EQ(p->x, s.cursor.page_pin->x) << where;
}

// Every style reference in the active area and the pen's, counted against the set.
void expectStyleRefsBalance(Terminal& t, const std::string& where) {
  Screen& s = t.screen();
  for (PageList::Node* n = s.pages.first(); n != nullptr; n = n->next) {
    Page& page = n->data;
    // Ids run up to the set's item slots (fewer than the capacity's style count).
    std::vector<uint32_t> refs(page.styles.capacity, 0);
    for (uint16_t y = 0; y < page.rows; y++) {
      const Cell* cells = page.cells(page.row(y));
      for (uint16_t x = 0; x < page.cols; x++) {
        if (cells[x].styleId() != 0 && cells[x].styleId() < refs.size()) refs[cells[x].styleId()]++;
      }
    }
    // The pen holds a reference of its own in the cursor's page. With three cells on style 2 and
    // the pen on it too, the set has to report 4.
    if (n == s.cursor.node() && s.cursor.style_id != 0) refs[s.cursor.style_id]++;
    // Ids that nothing uses are compared as well, with an expected count of 0, so a reference that
    // was not released shows up here.
    for (uint16_t id = 1; id < refs.size(); id++) {
      ASSERT_EQ(page.styles.refCount(page.memory, id), refs[id]) << where << " style " << id;
    }
  }
}

// After a full reset every page of both screens must be byte for byte a freshly laid-out one,
// whatever was written, erased and scrolled before: a reset reuses its blocks in place
// and clears only what pages may have written.
void expectFreshPages(Screen* s, const std::string& where) {
  if (s == nullptr) return;
  std::vector<uint8_t> fresh(standard_page_size);
  for (PageList::Node* n = s->pages.first(); n != nullptr; n = n->next) {
    // The scratch buffer has the standard size, so a page of another size can't be compared with
    // it.
    if (n->nonstandard) continue;
    // The buffer is shared by all pages of the loop; bytes left from the previous layout could
    // otherwise end up in the comparison.
    std::fill(fresh.begin(), fresh.end(), 0);
    Page::init(fresh.data(), fresh.size(), n->data.capacity, n->data.rows);
    ASSERT_EQ(std::memcmp(fresh.data(), n->data.memory, fresh.size()), 0) << where;
  }
}

// Forty runs of up to 300 random steps, each run on a new terminal. The cursor is checked after
// each step, the style counts once at the end of a run, and the first fatal failure ends the test.
TEST(TerminalRandom, OperationsKeepTheCursorAndReferencesConsistent) {
  testing::LogCapture quiet(log::Switches{false, false});
  std::mt19937 rng(7);
  const uint32_t text[] = {'a', 'b', 'c', ' ', 0x4E2D, 0x1F44D, 0x1F3FD, 0x301, 0xFE0F, '#', 0x1F1FA,
                           0x200D, 0xFE0E, 0x231A, 0x1F468};
  for (int run = 0; run < 40; run++) {
    // Gives 4 to 13 columns and 2 to 7 rows, small enough that random steps often meet the edges.
    testing::TestTerminal tt(static_cast<uint16_t>(4 + rng() % 10), static_cast<uint16_t>(2 + rng() % 6));
    Terminal& t = tt.t;
    if (run % 2) t.modes.set(Mode::grapheme_clustering, true);
    for (int step = 0; step < 300; step++) {
      // Yields 0 to n - 1; n must not be 0 because of the modulo. Several callers pass one or two
      // more than a size so that arguments outside the screen come up.
      const auto r = [&](uint32_t n) { return static_cast<uint16_t>(rng() % n); };
      const std::string where = "run " + std::to_string(run) + " step " + std::to_string(step);
      switch (rng() % 24) {
        case 0:
        case 1:
        case 2: ASSERT_EQ(t.print(text[r(std::size(text))]), PageError::none) << where; break;
        case 3: {
          std::vector<uint32_t> v(1 + r(12));
          for (auto& c : v) c = text[r(std::size(text))];
          ASSERT_EQ(t.printSlice(v), PageError::none) << where;
          break;
        }
        case 4: ASSERT_EQ(t.index(), PageError::none) << where; break;
        case 5: t.setCursorPos(r(t.rows + 2), r(t.cols + 2)); break;
        case 6: t.cursorLeft(r(5)); break;
        case 7: t.cursorUp(r(4)), t.cursorRight(r(4)); break;
        case 8: t.setTopAndBottomMargin(r(t.rows + 1), r(t.rows + 1)); break;
        case 9:
          t.modes.set(Mode::left_right_margins, true);
          t.setLeftAndRightMargin(r(t.cols + 1), r(t.cols + 1));
          break;
        case 10: t.insertLines(r(3)); break;
        case 11: t.deleteLines(r(3)); break;
        case 12: t.insertBlanks(r(4)); break;
        case 13: t.deleteChars(r(4)); break;
        case 14: ASSERT_EQ(t.scrollUp(r(3)), PageError::none) << where; break;
        case 15: t.scrollDown(r(3)); break;
        case 16: t.eraseDisplay(static_cast<EraseDisplayMode>(r(4)), r(2)); break;
        case 17: t.eraseLine(static_cast<EraseLineMode>(r(3)), r(2)); break;
        case 18: t.eraseChars(r(6)); break;
        case 19: {
          // Picks a foreground colour from 30 to 37 or a background from 40 to 47, followed by 1
          // for bold or 0 for reset. Parameters apply in order, so 31;0 leaves the pen plain and
          // references are given back as well as taken.
          const uint16_t p[] = {static_cast<uint16_t>(r(2) ? 30 + r(8) : 40 + r(8)),
                                static_cast<uint16_t>(r(2) ? 1 : 0)};
          ASSERT_EQ(t.screen().setAttributes(SgrParams{p, 0, 0}), PageError::none) << where;
          break;
        }
        case 20: ASSERT_EQ(terminal_set_mode_effects(t, Mode::alt_screen_1049, r(2)), PageError::none); break;
        case 21: r(2) ? t.insertColumns(r(3)) : t.deleteColumns(r(3)); break;
        case 22: r(2) ? t.reverseIndex() : (r(2) ? t.forwardIndex() : t.backIndex()); break;
        case 23:
          if (r(10) == 0) {
            t.fullReset();
            // Has to run right after the reset, before a later step writes to the pages again.
            expectFreshPages(t.primary(), where);
          } else if (r(4) == 0) {
            ASSERT_EQ(t.decaln(), PageError::none);
          } else {
            t.modes.set(Mode::wraparound, r(4) != 0);
          }
          break;
      }
      expectCursorConsistent(t, where);
      if (::testing::Test::HasFatalFailure()) return;
    }
    expectStyleRefsBalance(t, "run " + std::to_string(run));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace corvath
