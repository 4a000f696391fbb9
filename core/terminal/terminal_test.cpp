/*
 * Exercises a whole terminal through printed text and direct calls, then compares the visible
 * text, cursor, modes and flags. The default fixture is 10 columns by 3 rows, so an empty screen
 * reads as two newlines. setCursorPos and the margin setters count from 1, while the cursor and
 * scrolling region they are checked against count from 0. Tests that need only a stored mode bit
 * use modes.set; those that check what a switch does go through terminal_set_mode_effects.
 * Fallible setup steps use ASSERT, so a failure there ends the test before later checks mislead.
 */
#include "core/terminal/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/terminal/testing/test_terminal.h"

namespace corvath {
namespace {

using testing::TestTerminal;

TEST(Terminal, InitRejectsAnEmptySize) {
  Terminal t;
  Terminal::Options o;
  o.cols = 0;
  EXPECT_EQ(t.init(o), Terminal::InitError::InvalidValue);
}

TEST(Terminal, ModeTableAndDefaults) {
  TestTerminal tt;
  // Compares the complete bit set, so one extra or missing default mode fails here, not just the
  // named ones.
  EXPECT_EQ(tt.t.modes.current, builtin_default_modes | ModeState::bit(Mode::cursor_blinking));
  // The flag picks the number space: true means ANSI, false means DEC private. The same number may
  // name different modes in the two.
  EXPECT_EQ(modeFromInt(7, false), Mode::wraparound);
  EXPECT_EQ(modeFromInt(4, true), Mode::insert);
  EXPECT_EQ(modeFromInt(5522, false), Mode::kitty_clipboard);
  EXPECT_EQ(modeFromInt(9999, false), std::nullopt);
  // The top bit is where modeTag keeps the ANSI flag. A number that already carries it must be
  // refused, or 0x8004 could pass for ANSI mode 4, which is insert.
  EXPECT_EQ(modeFromInt(0x8004, false), std::nullopt);
  EXPECT_EQ(modeTag(Mode::linefeed), 0x8014);
  for (size_t i = 0; i < mode_count; i++) {
    const Mode m = static_cast<Mode>(i);
    const uint16_t tag = modeTag(m);
    // A tag splits into a 15-bit number and the ANSI bit. For linefeed, 0x8014 gives 20 and true,
    // and looking those up must lead back to the same mode.
    EXPECT_EQ(modeFromInt(tag & 0x7FFF, tag & 0x8000), m) << i;
  }

  struct Case {
    uint16_t number;
    bool ansi;
    uint8_t state;
  };
  // States follow the DECRPM reply: 0 not recognized, 1 set, 2 reset, 4 permanently reset. Mode 7
  // reports 1 because wraparound is on by default, and 0x9000 is out of the number range, so it
  // reports 0.
  for (Case c : {Case{20, true, 2}, Case{13, true, 4}, Case{117, false, 4}, Case{9999, false, 0},
                 Case{7, false, 1}, Case{0x9000, false, 0}}) {
    EXPECT_EQ(tt.t.modes.report(c.number, c.ansi).state, c.state) << c.number;
  }
  tt.t.modes.set(Mode::linefeed, true);
  EXPECT_EQ(tt.t.modes.report(20, true).state, 1);

  // XTRESTORE without XTSAVE gives the built-in default.
  tt.t.modes.set(Mode::wraparound, false);
  // The live bit was just turned off, so a true result can only come from the default.
  EXPECT_TRUE(tt.t.modes.restore(Mode::wraparound));
}

TEST(Terminal, ModeEffects) {
  TestTerminal tt;
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::mouse_button, true), PageError::none);
  EXPECT_EQ(tt.t.mouseEvent(), Terminal::MouseEvent::button);
  // Resetting a mouse mode other than the active one still turns reporting off: the event kind is
  // one shared setting, not one per mode.
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::mouse_x10, false), PageError::none);
  EXPECT_EQ(tt.t.mouseEvent(), Terminal::MouseEvent::none);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::mouse_sgr, true), PageError::none);
  // The format is independent of the event kind, which is still none at this point.
  EXPECT_EQ(tt.t.mouseFormat(), Terminal::MouseFormat::sgr);

  int sync_calls = 0;
  ModeEffectHooks hooks;
  hooks.set_synchronized_output = [&](bool) { sync_calls++; };
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::synchronized_output, true, &hooks), PageError::none);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::synchronized_output, true, &hooks), PageError::none);
  // The hook runs only when the mode changes; the second, identical request must not reach it.
  EXPECT_EQ(sync_calls, 1);

  // Origin mode homes the cursor into the region.
  tt.t.setTopAndBottomMargin(2, 3);
  // Leaves the cursor at row 2, column 3 counted from 0, away from the region's first cell, so the
  // homing below is visible as a move to row 1, column 0.
  tt.t.setCursorPos(3, 4);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::origin, true), PageError::none);
  EXPECT_EQ(tt.y(), 1);
  EXPECT_EQ(tt.x(), 0);

  // DECCOLM is ignored without mode 40.
  tt.put("x");
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::column_132, true), PageError::none);
  EXPECT_FALSE(tt.t.modes.get(Mode::column_132));
  EXPECT_EQ(tt.t.cols, 10);
  // The text is still there and sits on the second row, because origin mode homed the cursor to
  // the region's top before the print.
  EXPECT_EQ(tt.text(), "\nx\n");

  // Resetting DECLRMM resets the side margins.
  tt.t.modes.set(Mode::left_right_margins, true);
  tt.t.setLeftAndRightMargin(2, 5);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::left_right_margins, false), PageError::none);
  EXPECT_EQ(tt.t.scrolling_region.left, 0);
  EXPECT_EQ(tt.t.scrolling_region.right, 9);
}

TEST(Terminal, AltScreen1049SavesClearsAndRestores) {
  TestTerminal tt;
  tt.put("main");
  const uint16_t p[] = {1};
  // SGR 1 is bold. It is set after the text is printed, so that the pen saved on entry differs
  // from the default.
  ASSERT_EQ(tt.t.screen().setAttributes(SgrParams{p, 0, 0}), PageError::none);
  tt.t.setCursorPos(2, 3);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_1049, true), PageError::none);
  EXPECT_EQ(tt.t.activeKey(), Terminal::ScreenKey::alternate);
  EXPECT_EQ(tt.text(), "\n\n");
  // The alternate screen starts blank but takes over the cursor position and pen from the primary.
  EXPECT_EQ(tt.x(), 2);
  EXPECT_EQ(tt.y(), 1);
  EXPECT_TRUE(tt.cursor().style.flags & Style::bold);
  tt.put("alt");
  // An SGR without parameters resets the pen. Changing both pen and position here proves that
  // leaving brings back the saved cursor and not the alternate screen's last one.
  ASSERT_EQ(tt.t.screen().setAttributes(SgrParams{}), PageError::none);
  tt.t.setCursorPos(3, 9);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_1049, false), PageError::none);
  EXPECT_EQ(tt.t.activeKey(), Terminal::ScreenKey::primary);
  EXPECT_EQ(tt.text(), "main\n\n");
  EXPECT_EQ(tt.x(), 2);
  EXPECT_EQ(tt.y(), 1);
  EXPECT_TRUE(tt.cursor().style.flags & Style::bold);
  EXPECT_TRUE(tt.t.flags & Terminal::dirty_clear);

  // Entering again clears what the alternate screen held.
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_1049, true), PageError::none);
  EXPECT_EQ(tt.text(), "\n\n");
}

TEST(Terminal, AltScreen47CopiesTheCursorBothWays) {
  TestTerminal tt;
  tt.t.setCursorPos(2, 5);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_47, true), PageError::none);
  tt.put("A");
  // The cursor entered at column 4, counted from 0, and printing moved it to 5. Mode 47 carries
  // that 5 back to the primary, where 1049 would have restored the saved position.
  EXPECT_EQ(tt.x(), 5);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_47, false), PageError::none);
  EXPECT_EQ(tt.x(), 5);
  EXPECT_EQ(tt.y(), 1);
  EXPECT_EQ(tt.text(), "\n\n");
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_47, true), PageError::none);
  EXPECT_EQ(tt.text(), "\n    A\n");  // not cleared on entry
  // 1047 clears the alternate screen when leaving it.
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_1047, false), PageError::none);
  // Mode 47 does not clear on entry, so a blank screen here shows that the clearing happened on
  // the way out through 1047.
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_47, true), PageError::none);
  EXPECT_EQ(tt.text(), "\n\n");
}

TEST(Terminal, SaveAndRestoreCursor) {
  TestTerminal tt;
  tt.t.modes.set(Mode::origin, true);
  tt.t.setCursorPos(2, 2);
  tt.t.restoreCursor();  // nothing saved: home, default pen, origin off
  EXPECT_EQ(tt.x(), 0);
  EXPECT_EQ(tt.y(), 0);
  EXPECT_FALSE(tt.t.modes.get(Mode::origin));

  tt.t.setCursorPos(3, 7);
  tt.t.screen().charset.charsets[0] = CharsetState::dec_special;
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::save_cursor_1048, true), PageError::none);
  tt.t.setCursorPos(1, 1);
  // Position and charset are both changed after the save, so neither can match below unless the
  // restore put it back.
  tt.t.screen().charset = CharsetState{};
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::save_cursor_1048, false), PageError::none);
  EXPECT_EQ(tt.x(), 6);
  EXPECT_EQ(tt.y(), 2);
  EXPECT_EQ(tt.t.screen().charset.charsets[0], CharsetState::dec_special);
}

TEST(Terminal, SoftResetKeepsTextAndPosition) {
  TestTerminal tt;
  tt.put("hi");
  const uint16_t p[] = {7};
  ASSERT_EQ(tt.t.screen().setAttributes(SgrParams{p, 0, 0}), PageError::none);
  tt.t.setTopAndBottomMargin(2, 3);
  tt.t.setCursorPos(2, 4);
  tt.t.modes.set(Mode::insert, true);
  tt.t.palette.current[3] = Rgb{1, 2, 3};
  // The mask bit marks entry 3 as changed at run time. Color and bit are set together, the state a
  // run-time color change leaves, and the reset must undo the color.
  tt.t.palette.mask.set(3);
  tt.t.softReset();
  EXPECT_EQ(tt.text(), "hi\n\n");
  EXPECT_EQ(tt.x(), 3);
  EXPECT_EQ(tt.y(), 1);
  EXPECT_EQ(tt.t.scrolling_region.top, 0);
  EXPECT_EQ(tt.t.scrolling_region.bottom, 2);
  EXPECT_TRUE(tt.cursor().style.isDefault());
  // Checked apart from the style value: the cursor also holds a style id, and 0 goes with the
  // default style.
  EXPECT_EQ(tt.cursor().style_id, 0);
  EXPECT_FALSE(tt.t.modes.get(Mode::insert));
  EXPECT_EQ(tt.t.palette.current[3], builtinPalette()[3]);
  EXPECT_TRUE(tt.t.flags & Terminal::dirty_palette);
}

TEST(Terminal, FullResetStartsOver) {
  TestTerminal tt;
  // Four lines on a three-row screen push one into the scrollback, so the later count of 3 total
  // rows shows that the history went too.
  tt.put("a\r\nb\r\nc\r\nd");
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_1049, true), PageError::none);
  tt.t.modes.set(Mode::insert, true);
  tt.t.setTopAndBottomMargin(1, 2);
  tt.t.title = "t";
  // Visibility and focus must come through the reset as they were. One is cleared and the other
  // left set, so a reset that forced either value would fail.
  tt.t.flags &= ~Terminal::flag_visible;
  Screen& primary = *tt.t.primary();
  Pin* held = primary.pages.trackPin(*primary.activePin(3, 1));
  tt.t.fullReset();
  // A pin held outside the screen survives, marked garbage at the first cell.
  EXPECT_TRUE(held->garbage);
  EXPECT_EQ(held->node, primary.pages.first());
  EXPECT_EQ(held->y, 0);
  EXPECT_FALSE(primary.cursor.page_pin->garbage);
  // A tracked pin stays registered with the list until it is handed back, even when garbage.
  primary.pages.untrackPin(held);
  EXPECT_EQ(tt.t.activeKey(), Terminal::ScreenKey::primary);
  EXPECT_EQ(tt.t.alternate(), nullptr);
  EXPECT_EQ(tt.t.screenGeneration(Terminal::ScreenKey::alternate), 1u);
  EXPECT_EQ(tt.text(), "\n\n");
  EXPECT_EQ(tt.t.screen().pages.totalRows(), 3u);
  EXPECT_EQ(tt.x(), 0);
  EXPECT_EQ(tt.y(), 0);
  EXPECT_FALSE(tt.t.modes.get(Mode::insert));
  EXPECT_EQ(tt.t.scrolling_region.bottom, 2);
  EXPECT_TRUE(tt.t.title.empty());
  EXPECT_FALSE(tt.t.flags & Terminal::flag_visible);
  EXPECT_TRUE(tt.t.flags & Terminal::flag_focused);
  EXPECT_TRUE(tt.t.flags & Terminal::dirty_clear);
  tt.put("ok");
  EXPECT_EQ(tt.text(), "ok\n\n");
}

// Fault fixed: every full reset unmapped its page memory and mapped new memory, costing tens of
// microseconds a reset; it now clears the blocks it holds and lays them out again. A reused block
// must be exactly what a fresh one is, whatever the page held.
TEST(Terminal, FullResetLaysItsOwnBlocksOutAsFreshPages) {
  TestTerminal tt(20, 5);
  Screen& p = *tt.t.primary();
  // Styles, a hyperlink, combining marks, wide characters, an emoji sequence and erased rows leave
  // many kinds of data in the page, so anything the reset fails to wipe shows up in the byte
  // comparison.
  const uint16_t bold_red[] = {1, 31};
  ASSERT_EQ(p.setAttributes(SgrParams{bold_red, 0, 0}), PageError::none);
  ASSERT_EQ(p.startHyperlink("https://example.com/x", std::string("id")), PageError::none);
  tt.put("link\r\n");
  p.endHyperlink();
  for (int i = 0; i < 12; i++) tt.put("e\u0301 \u4e2d\u6587 text\r\n");
  tt.t.eraseDisplay(EraseDisplayMode::below, false);
  tt.put("tail \U0001F44D\U0001F3FD");
  std::vector<uint8_t*> held;
  for (PageListNode* n = p.pages.first(); n != nullptr; n = n->next) held.push_back(n->data.memory);

  tt.t.fullReset();
  PageListNode* node = p.pages.first();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node, p.pages.last());
  // The block in use after the reset must be one of those held before it; a newly mapped one would
  // fail.
  EXPECT_NE(std::find(held.begin(), held.end(), node->data.memory), held.end());
  EXPECT_EQ(p.pages.pageSize(), standard_page_size);
  auto* fresh = static_cast<uint8_t*>(std::aligned_alloc(16384, standard_page_size));
  std::memset(fresh, 0, standard_page_size);
  // Builds the reference page over zeroed memory with the live page's capacity and row count.
  // Matching byte for byte at two different addresses also requires that the block hold no
  // absolute pointers into itself.
  Page::init(fresh, standard_page_size, node->data.capacity, node->data.rows);
  EXPECT_EQ(std::memcmp(fresh, node->data.memory, standard_page_size), 0);
  std::free(fresh);
  tt.put("ok");
  EXPECT_EQ(tt.text(), "ok\n\n\n\n");
}

// A reset keeps the alternate screen's pages for the next entry, as an empty screen; a resize in
// between makes a new one at the new size.
TEST(Terminal, AnAlternateScreenRetiredByAResetComesBackEmpty) {
  TestTerminal tt(10, 3);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_1049, true), PageError::none);
  tt.put("alt\r\nrows");
  Screen* alt = tt.t.alternate();
  tt.t.fullReset();
  EXPECT_EQ(tt.t.alternate(), nullptr);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_1049, true), PageError::none);
  // Pointer equality shows that the same Screen object came back, though alternate() returned null
  // in between.
  EXPECT_EQ(tt.t.alternate(), alt);
  EXPECT_EQ(tt.t.activeKey(), Terminal::ScreenKey::alternate);
  EXPECT_EQ(tt.text(), "\n\n");
  EXPECT_EQ(tt.x(), 0);
  EXPECT_EQ(tt.y(), 0);
  EXPECT_EQ(alt->pages.totalRows(), 3u);
  EXPECT_FALSE(alt->saved_cursor.has_value());

  // Retires the alternate screen again first, so that the resize happens while it is set aside and
  // not live.
  tt.t.fullReset();
  Terminal::ResizeRequest request;
  request.cols = 12;
  request.rows = 4;
  ASSERT_EQ(tt.t.resize(request), Terminal::ResizeError::none);
  ASSERT_EQ(terminal_set_mode_effects(tt.t, Mode::alt_screen_1049, true), PageError::none);
  EXPECT_EQ(tt.t.alternate()->pages.cols(), 12);
  EXPECT_EQ(tt.t.alternate()->pages.rows(), 4);
  tt.put("x");
  EXPECT_EQ(tt.text(), "x\n\n\n");
}

TEST(Terminal, PaletteDefaultChanges) {
  const PaletteTable& builtin = builtinPalette();
  EXPECT_EQ(builtin[1], (Rgb{0xcc, 0x66, 0x66}));
  // Index 204 in the 6x6x6 color cube, at red 5, green 1, blue 2. A nonzero step n has the level
  // 55 + 40n, which gives 255, 95 and 135.
  EXPECT_EQ(builtin[16 + 36 * 5 + 6 * 1 + 2], (Rgb{255, 95, 135}));
  // The last step of the gray ramp: 8 + 10 * (255 - 232) = 238.
  EXPECT_EQ(builtin[255], (Rgb{238, 238, 238}));

  DynamicPalette p;
  p.current[5] = Rgb{9, 9, 9};
  p.mask.set(5);
  PaletteTable custom = builtin;
  custom[5] = Rgb{1, 1, 1};
  custom[6] = Rgb{2, 2, 2};
  p.changeDefault(custom);
  EXPECT_NE(p.owned, nullptr);
  EXPECT_EQ(p.current[6], (Rgb{2, 2, 2}));
  EXPECT_EQ(p.current[5], (Rgb{9, 9, 9}));  // set at run time: kept
  p.changeDefault(builtin);
  EXPECT_EQ(p.owned, nullptr);
  // Going back to the built-in table drops the owned one and points at the shared table itself, so
  // the address is compared, not the contents. Entry 6 has no mask bit and follows the default
  // both times.
  EXPECT_EQ(p.defaults, &builtin);
  EXPECT_EQ(p.current[6], builtin[6]);
}

}  // namespace
}  // namespace corvath
