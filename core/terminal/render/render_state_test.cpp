/*
 * Feeds escape sequences to a real terminal and checks what RenderState copies out of it for
 * drawing. Bytes pass through the stream and its handler into the terminal, `update` brings the
 * state in line with it, and a test then reads rows, cursor, colours, selection ranges or image
 * placements. A test that wants to see a smaller second update first clears the dirty marks with
 * `drawn`. Cell styles take two steps: `update` leaves runs pending and `applyPendingRanges`
 * writes them into the cells. The last test uses no terminal and fills a RenderState by hand.
 */
#include "core/terminal/render/render_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

// Macros rather than constants, because the compiler joins neighbouring string literals into one
// sequence and would not join a variable.
#define CSI "\x1b["
#define PLACEHOLDER "\xf4\x8e\xbb\xae"  // U+10EEEE
// After a placeholder the first mark gives the image row, the second the column and the third the
// high byte of the image id. D296 is a real mark whose value does not fit that byte.
#define D0 "\xcc\x85"                   // U+0305, diacritic 0
#define D1 "\xcc\x8d"                   // U+030D, diacritic 1
#define D2 "\xcc\x8e"                   // U+030E, diacritic 2
#define D296 "\xf0\x9d\x89\x84"         // U+1D244, diacritic 296

struct RenderHarness {
  explicit RenderHarness(uint16_t cols = 10, uint16_t rows = 3) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    // The ASSERT macros return from the function, which a constructor does not allow, so a failed
    // init is recorded and the test runs on.
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
  }
  void feed(std::string_view bytes) { stream.nextSlice(bytes); }
  // A failed ASSERT in a helper leaves just the helper; the calling test still goes on to its own
  // checks.
  void update() { ASSERT_EQ(state.update(terminal), RenderState::Error::none); }
  // What the renderer does after drawing.
  void drawn() {
    // Both levels are cleared: the state's mark tells how much changed, the row marks tell which
    // rows.
    state.dirty = RenderState::Dirty::none;
    for (auto& r : state.row_list) r.dirty = false;
  }
  std::vector<int> dirtyRows() const {
    std::vector<int> out;
    for (size_t i = 0; i < state.row_list.size(); ++i)
      if (state.row_list[i].dirty) out.push_back(static_cast<int>(i));
    return out;
  }
  // Asks for the size the terminal already has and adds a pixel cell size, so the text grid stays
  // as it was. Tests that expect pixel values need this before their first update.
  void setCellSize(uint32_t w, uint32_t h) {
    Terminal::ResizeRequest r;
    r.cols = terminal.cols;
    r.rows = terminal.rows;
    r.cell_size = Terminal::ResizeRequest::CellSize{w, h};
    ASSERT_EQ(terminal.resize(r), Terminal::ResizeError::none);
  }

  // The order of these members matters: the handler is built on the terminal and the stream on the
  // handler. They are constructed from top to bottom and destroyed the other way round.
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  RenderState state;
};

// Looks for a part of a line, so whatever the logger puts before or after the message does not
// matter.
bool logged(const testing::LogCapture& logs, const std::string& text) {
  for (const std::string& l : logs.stderrLines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Cells without text and cells from 0x80 up become spaces, and spaces at the end are cut. Column
// positions of ASCII text therefore hold, but blanks printed at the end of a row do not show.
std::string text(const RenderState::Row& row) {
  std::string s;
  for (const auto& c : row.cells) s += c.raw.hasText() && c.raw.codepoint() < 0x80 ? static_cast<char>(c.raw.codepoint()) : ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(RenderState, FirstUpdateIsFullThenOnlyChangedRowsAreCopied) {
  RenderHarness h;
  h.feed("ab\r\ncd");
  h.update();
  EXPECT_EQ(h.state.dirty, RenderState::Dirty::full);
  ASSERT_EQ(h.state.row_list.size(), 3u);
  EXPECT_EQ(text(h.state.row_list[0]), "ab");
  EXPECT_EQ(text(h.state.row_list[1]), "cd");
  EXPECT_EQ(h.dirtyRows(), (std::vector<int>{0, 1, 2}));
  // The update has to take this mark off the terminal as well, since the next update is expected
  // to report no change.
  EXPECT_EQ(h.terminal.flags & Terminal::dirty_clear, 0u);

  h.drawn();
  h.update();
  EXPECT_EQ(h.state.dirty, RenderState::Dirty::none);
  EXPECT_TRUE(h.dirtyRows().empty());

  h.feed("x");
  h.update();
  EXPECT_EQ(h.state.dirty, RenderState::Dirty::partial);
  // The cursor was left behind "cd" at column 2 of row 1, so the new letter touches that row alone
  // and moves the cursor to column 3.
  EXPECT_EQ(h.dirtyRows(), (std::vector<int>{1}));
  EXPECT_EQ(text(h.state.row_list[1]), "cdx");
  EXPECT_EQ(h.state.cursor.x, 3);
  ASSERT_TRUE(h.state.cursor.viewport);
  EXPECT_EQ(h.state.cursor.viewport->y, 1);
}

TEST(RenderState, ScreenSwitchResizePaletteAndSelectionForceAFullUpdate) {
  struct Case {
    const char* name;
    std::function<void(RenderHarness&)> change;
  };
  const Case cases[] = {
      {"alternate screen", [](RenderHarness& h) { h.feed(CSI "?1049h"); }},
      {"resize", [](RenderHarness& h) {
         // Two columns more than the harness default, so the cell count check below fails for a
         // row that kept its old width.
         Terminal::ResizeRequest r;
         r.cols = 12;
         r.rows = 3;
         ASSERT_EQ(h.terminal.resize(r), Terminal::ResizeError::none);
       }},
      {"palette", [](RenderHarness& h) {
         // The colour is written straight into the terminal's palette, past the parser, so the
         // flag that announces the change is set by hand.
         h.terminal.palette.current[1] = Rgb{1, 2, 3};
         h.terminal.flags |= Terminal::dirty_palette;
       }},
      {"selection", [](RenderHarness& h) {
         // Assigning the selection marks nothing by itself. The bit set here is the one
         // `Screen::clearSelection` sets when it drops a selection.
         Screen& s = h.terminal.screen();
         s.selection = Selection{*s.activePin(0, 0), *s.activePin(1, 0)};
         s.dirty |= 1;
       }},
      // A glyph register or clear, even a failed one, draws everything again.
      {"glyph clear", [](RenderHarness& h) { h.feed("\x1b_25a1;c\x1b\\"); }},
      {"failed glyph register", [](RenderHarness& h) { h.feed("\x1b_25a1;r;cp=41;AAAA\x1b\\"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case, so that the full update comes from this case's change and not
    // from the one before.
    RenderHarness h;
    h.feed("ab");
    h.update();
    h.drawn();
    c.change(h);
    h.update();
    EXPECT_EQ(h.state.dirty, RenderState::Dirty::full);
    EXPECT_EQ(h.dirtyRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(h.state.screen_key, static_cast<uint8_t>(h.terminal.activeKey()));
    EXPECT_EQ(h.state.cols, h.terminal.cols);
    for (const auto& row : h.state.row_list) EXPECT_EQ(row.cells.size(), h.terminal.cols);
    EXPECT_EQ(h.state.palette[1], h.terminal.palette.current[1]);
  }
}

TEST(RenderState, GlyphQueriesChangeNothing) {
  RenderHarness h;
  h.update();
  h.drawn();
  // Two queries in one feed, each closed by its own ESC and backslash. Unlike the clear and
  // register cases above, they must leave the state without a mark.
  h.feed("\x1b_25a1;q;cp=e000\x1b\\\x1b_25a1;s\x1b\\");
  h.update();
  EXPECT_EQ(h.state.dirty, RenderState::Dirty::none);
  EXPECT_TRUE(h.dirtyRows().empty());
}

TEST(RenderState, StylesAreFilledOutsideTheLockAndGraphemesCopied) {
  RenderHarness h;
  h.feed(CSI "1;31m" "ab" CSI "0m" "c" "e\xcc\x81");
  h.update();
  const auto& row = h.state.row_list[0];
  // A run's end is exclusive: "ab" fills columns 0 and 1, which gives 0 to 2. The unstyled "c" and
  // "e" produce no run.
  ASSERT_EQ(h.state.pending_style_runs.size(), 1u);
  EXPECT_EQ(h.state.pending_style_runs[0].start, 0);
  EXPECT_EQ(h.state.pending_style_runs[0].end, 2);
  // Nothing written into the cells yet.
  EXPECT_EQ(row.cells[0].style, Style{});
  h.state.applyPendingRanges();
  EXPECT_TRUE(h.state.pending_style_runs.empty());
  EXPECT_EQ(row.cells[0].style.flags & Style::bold, Style::bold);
  EXPECT_EQ(row.cells[1].style.fg, Style::Color::palette(1));
  EXPECT_EQ(row.cells[2].style, Style{});
  ASSERT_EQ(row.style_runs.size(), 1u);
  // The accent joins the "e" in column 3. The grapheme list holds just the code points after the
  // first, so the "e" itself is not in it.
  auto cps = row.grapheme(row.cells[3]);
  ASSERT_EQ(cps.size(), 1u);
  EXPECT_EQ(cps[0], 0x301u);
}

TEST(RenderState, CursorViewportAndWideTail) {
  RenderHarness h(10, 2);
  // Column numbers in the sequence start at 1, so 2G is column 1, the right half of the character
  // that begins in column 0.
  h.feed("\xe4\xb8\xad" CSI "2G");  // a wide character, then the cursor on its tail
  h.update();
  ASSERT_TRUE(h.state.cursor.viewport);
  EXPECT_TRUE(h.state.cursor.viewport->wide_tail);
  h.feed(CSI "1G");
  h.update();
  EXPECT_FALSE(h.state.cursor.viewport->wide_tail);
  // Scrolled back so that the cursor's row is out of view.
  h.feed("\r\n\r\n\r\n");
  // The first line feed goes to row 1 and the next two push rows into history. Seen from the top,
  // the view covers rows 0 and 1 while the cursor is on row 3.
  h.terminal.screen().pages.scroll(PageList::ScrollTarget{PageList::ScrollTarget::top});
  h.update();
  EXPECT_FALSE(h.state.cursor.viewport.has_value());
  EXPECT_EQ(h.state.dirty, RenderState::Dirty::full);  // the viewport moved
}

TEST(RenderState, SelectionRangesPerRow) {
  RenderHarness h(10, 3);
  // The literal is split after the wide character because a hex escape takes in every hex digit
  // that follows, and "b" is one.
  h.feed("a\xe4\xb8\xad" "bcdefghi" "\xe4\xb8\xad" "xy");
  // Row 0: a, wide at 1-2, b..h; row 1: spacer head? no: "i" at 0 then wide at 1-2, x, y.
  Screen& s = h.terminal.screen();
  struct Case {
    const char* name;
    Pin start, end;
    bool rect;
    std::optional<std::pair<uint16_t, uint16_t>> r0, r1;
  };
  // Both ends of an expected range are included. The first case starts on column 2, the right half
  // of a wide character, and is widened to 1 so that the character is not cut; across rows, row 0
  // runs to its last column, 9.
  const Case cases[] = {
      {"starting on a spacer tail", *s.activePin(2, 0), *s.activePin(4, 0), false, std::pair<uint16_t, uint16_t>{1, 4}, {}},
      {"across rows", *s.activePin(5, 0), *s.activePin(3, 1), false, std::pair<uint16_t, uint16_t>{5, 9}, std::pair<uint16_t, uint16_t>{0, 3}},
      {"rectangle clamped to the last column", *s.activePin(3, 0), Pin{s.activePin(0, 1)->node, s.activePin(0, 1)->y, 9, false}, true,
       std::pair<uint16_t, uint16_t>{3, 9}, std::pair<uint16_t, uint16_t>{3, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.selection = Selection{c.start, c.end, c.rect};
    s.dirty |= 1;
    h.update();
    EXPECT_EQ(h.state.row_list[0].selection, c.r0);
    EXPECT_EQ(h.state.row_list[1].selection, c.r1);
    EXPECT_FALSE(h.state.row_list[2].selection.has_value());
  }
}

TEST(RenderState, PinsBecomePointsOfAnAreaAndWrapToTheNextRow) {
  RenderHarness h(4, 2);
  h.feed("1\r\n2\r\n3\r\n4");  // two rows of history
  const PageList& pages = h.terminal.screen().pages;
  // Four lines on a two-row screen make screen rows 0 to 3, with 0 and 1 in history. This pin is
  // the last column of the last history row, so it has no place in the active area.
  const Pin second = *pages.pin(Point{Point::screen, 3, 1});
  EXPECT_EQ(pages.pointFromPin(Point::screen, second)->y, 1u);
  EXPECT_EQ(pages.pointFromPin(Point::history, second)->y, 1u);
  EXPECT_FALSE(pages.pointFromPin(Point::active, second).has_value());
  const Pin last = *pages.pin(Point{Point::active, 3, 1});
  EXPECT_EQ(pages.pointFromPin(Point::active, last)->y, 1u);
  EXPECT_EQ(pages.pointFromPin(Point::screen, last)->y, 3u);
  // The cell after the last column is the first of the next row; after the last cell, none.
  const Pin next = *second.rightWrap();
  EXPECT_EQ(pages.pointFromPin(Point::screen, next)->y, 2u);
  EXPECT_EQ(next.x, 0);
  EXPECT_FALSE(last.rightWrap().has_value());
}

TEST(RenderState, ReverseColoursSwapOnlyWhenBothColoursAreKnown) {
  RenderHarness h;
  h.update();
  EXPECT_EQ(h.state.foreground, (Rgb{255, 255, 255}));  // no colours: the previous stay
  // Entry 0 is the foreground and entry 1 the background. With reverse mode on, the state must
  // show them exchanged: 20 in front of 10.
  h.terminal.colors[0].default_value = Rgb{10, 10, 10};
  h.terminal.colors[1].default_value = Rgb{20, 20, 20};
  h.feed(CSI "?5h");
  h.update();
  EXPECT_EQ(h.state.foreground, (Rgb{20, 20, 20}));
  EXPECT_EQ(h.state.background, (Rgb{10, 10, 10}));
  // Entry 2 is the cursor colour, and an override is enough without a default value.
  h.terminal.colors[2].override_value = Rgb{1, 1, 1};
  h.update();
  EXPECT_EQ(h.state.cursor_color, (Rgb{1, 1, 1}));
}

TEST(RenderState, ApplyPendingRangesSkipsRowsWhoseRunsDidNotChange) {
  RenderHarness h;
  h.feed(CSI "1m" "ab");
  h.update();
  h.state.applyPendingRanges();
  // A cell style the renderer changed stays when the same runs come again.
  h.state.row_list[0].cells[0].style = Style{};
  // Marks the row dirty without changing a cell, so `update` copies it again and finds the same
  // bold run. The cleared style survives only if the apply step sees that the runs are equal.
  h.terminal.screen().activePin(0, 0)->rowRef().setDirty(true);
  h.update();
  h.state.applyPendingRanges();
  EXPECT_EQ(h.state.row_list[0].cells[0].style, Style{});
  h.state.deinit();
  EXPECT_TRUE(h.state.row_list.empty());
}

// ---------------------------------------------------------------------------------------------
// Kitty placements

Image makeImage(uint32_t id, uint32_t w, uint32_t h) {
  Image img;
  img.id = id;
  img.width = w;
  img.height = h;
  // Four bytes per pixel. The width is widened to size_t first so that the product is not computed
  // in 32 bits.
  img.data.assign(size_t{w} * h * 4, 0);
  return img;
}

// Zero columns and rows leave the grid to be worked out from the image: 40x20 pixels in cells of
// 10x20 make 4x1 cells.
void addVirtual(Screen& s, uint32_t image_id, uint32_t placement_id, uint32_t cols = 0, uint32_t rows = 0) {
  Placement p;
  p.location = Placement::Location::virtual_;
  p.columns = cols;
  p.rows = rows;
  s.images.placements[PlacementKey{placement_id, false, image_id}] = p;
  // The map is written directly, so the generation is raised here to announce the change.
  s.images.bumpGeneration();
}

TEST(RenderState, PlaceholderCellsFormRunsResolvedToTheirImage) {
  struct Case {
    const char* name;
    std::string cells;
    std::vector<std::tuple<uint16_t, uint16_t, uint32_t, uint32_t>> runs;  // start, width, row, col
  };
  // A bare placeholder continues the one before it: after an explicit row 0, column 1, the next
  // two cells are columns 2 and 3 and stay in the run. In the last case column 2 follows column 0,
  // which breaks it.
  const Case cases[] = {
      {"plain cells", PLACEHOLDER PLACEHOLDER PLACEHOLDER, {{0, 3, 0, 0}}},
      {"explicit first cell", PLACEHOLDER D0 D1 PLACEHOLDER PLACEHOLDER, {{0, 3, 0, 1}}},
      {"a skipped column starts a new run", PLACEHOLDER D0 D0 PLACEHOLDER D0 D2, {{0, 1, 0, 0}, {1, 1, 0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderHarness h(10, 3);
    h.setCellSize(10, 20);
    Screen& s = h.terminal.screen();
    s.images.addImage(makeImage(42, 40, 20));
    addVirtual(s, 42, 7);
    // The foreground colour carries the image id, here 0, 0, 42 for image 42.
    h.feed(CSI "38;2;0;0;42m" + c.cells);
    h.update();
    const auto& runs = h.state.row_list[0].virtual_runs;
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].image_id, 42u);
      // The cells name no placement, so the run keeps 0, while `resolved_key` holds the one that
      // was found, 7.
      EXPECT_EQ(runs[i].placement_id, 0u);
      EXPECT_EQ(runs[i].start, std::get<0>(c.runs[i]));
      EXPECT_EQ(runs[i].width, std::get<1>(c.runs[i]));
      EXPECT_EQ(runs[i].grid_row, std::get<2>(c.runs[i]));
      EXPECT_EQ(runs[i].grid_column, std::get<3>(c.runs[i]));
      EXPECT_TRUE(runs[i].resolved);
      EXPECT_EQ(runs[i].resolved_key, (PlacementKey{7, false, 42}));
    }
    // The image is 4x1 cells: the first cell shows its top-left 10x20 pixels.
    if (std::get<3>(c.runs[0]) == 0) {
      EXPECT_EQ(runs[0].state, 2);
      EXPECT_EQ(runs[0].source_x, 0u);
      EXPECT_EQ(runs[0].source_y, 0u);
      EXPECT_EQ(runs[0].source_width, 10u * runs[0].width);
      EXPECT_EQ(runs[0].source_height, 20u);
      EXPECT_EQ(runs[0].dest_width, 10u * runs[0].width);
    }
  }
}

TEST(RenderState, WideImagesAreCentredVerticallyInTheirGrid) {
  RenderHarness h(10, 3);
  h.setCellSize(10, 10);
  Screen& s = h.terminal.screen();
  s.images.addImage(makeImage(5, 40, 10));  // 4:1 in a 2x2 grid of 10px cells
  addVirtual(s, 5, 1, 2, 2);
  h.feed(CSI "38;5;5m" PLACEHOLDER PLACEHOLDER);
  h.update();
  // `at` throws when there is no run, where plain indexing would read past the end.
  const VirtualRun& run = h.state.row_list[0].virtual_runs.at(0);
  ASSERT_EQ(run.state, 2);
  // Scale 0.5: the image is 5px tall in a 20px grid, so the top row shows its upper half, drawn
  // from 7.5px down.
  EXPECT_EQ(run.source_y, 0u);
  EXPECT_EQ(run.dest_y, 8u);
  // The top row covers pixels 0 to 10 of the grid and the image starts at 7.5, so 2.5 pixels of it
  // fall in this row. At scale 0.5 that is 5 source pixels.
  EXPECT_EQ(run.source_height, 5u);
  EXPECT_EQ(run.dest_width, 20u);
}

TEST(RenderState, BadDiacriticsAndHugeGridsAreLoggedAndIgnored) {
  // Declared before the harness, so it is already capturing while the terminal is set up and fed.
  testing::LogCapture logs;
  RenderHarness h(10, 3);
  h.setCellSize(10, 10);
  Screen& s = h.terminal.screen();
  s.images.addImage(makeImage(9, 10, 10));
  addVirtual(s, 9, 3, 1, 70000);
  h.feed(CSI "38;5;9m" PLACEHOLDER D0 D0 D296 "x\xcc\x81");
  h.update();
  const auto& runs = h.state.row_list[0].virtual_runs;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].image_id, 9u);  // the bad high byte counts as absent
  // The run is kept although its grid was refused; state 1 instead of 2 tells the two outcomes
  // apart.
  EXPECT_EQ(runs[0].state, 1);
  // The code point is logged in decimal: 119364 is 0x1D244.
  EXPECT_TRUE(logged(logs, "virtual placement with invalid high diacritic cp=119364 value=296"));
  EXPECT_TRUE(logged(logs, "error resolving virtual placement err=error.PlacementGridOutOfBounds"));
}

TEST(RenderState, PinAndRelativePlacementsAreDrawnByLayerAndPosition) {
  RenderHarness h(10, 3);
  h.setCellSize(10, 10);
  h.feed("1\r\n2\r\n3\r\n4\r\n5");  // two rows of history
  Screen& s = h.terminal.screen();
  s.images.addImage(makeImage(1, 20, 30));  // 2x3 cells
  auto pinAt = [&](int64_t active_row) {
    Pin p = *s.activePin(0, 0);
    return active_row < 0 ? *p.up(static_cast<uint64_t>(-active_row)) : *p.down(static_cast<uint64_t>(active_row));
  };
  auto addPin = [&](uint32_t id, int64_t row, int32_t z) {
    Placement p;
    p.location = Placement::Location::pin;
    // A tracked pin follows its row as output scrolls the screen, which the last part of this test
    // depends on.
    p.pin = s.pages.trackPin(pinAt(row));
    p.z = z;
    s.images.placements[PlacementKey{id, false, 1}] = p;
  };
  // The two z values sit on either side of a layer border at -1073741824, half the lowest 32-bit
  // value: that value itself lands in layer 1, one less in layer 0.
  addPin(1, -1, -1073741824);
  addPin(2, 1, -1073741825);
  addPin(3, -2, 5);  // two rows above the viewport; its third row is the first viewport row
  auto addRelative = [&](uint32_t id, uint32_t parent, int32_t dx, int32_t dy) {
    Placement p;
    p.location = Placement::Location::relative;
    p.parent = PlacementKey{parent, false, 1};
    p.parent_x = dx;
    p.parent_y = dy;
    s.images.placements[PlacementKey{id, false, 1}] = p;
  };
  // Placement 2 is at column 0 of viewport row 1, so offsets of 3 and 1 put this one at column 3
  // of row 2.
  addRelative(10, 2, 3, 1);
  addRelative(11, 99, 0, 0);  // parent missing
  // Ids 20 to 28, each hanging on the one before, and 20 on placement 2. From 27 it takes eight
  // parent lookups to reach that pin, from 28 nine.
  for (uint32_t i = 0; i < 9; ++i) addRelative(20 + i, i == 0 ? 2 : 20 + i - 1, 0, 0);  // a chain of nine
  s.images.bumpGeneration();
  h.update();

  std::map<uint32_t, PlacementDraw> by_id;
  for (const PlacementDraw& d : h.state.placement_draws) by_id[d.placement_id] = d;
  // Presence is asserted first because indexing a map with a missing key would insert an empty
  // draw.
  ASSERT_TRUE(by_id.count(1));
  EXPECT_EQ(by_id[1].viewport_row, -1);
  EXPECT_EQ(by_id[1].layer, 1);
  EXPECT_EQ(by_id[1].kind, 2);
  ASSERT_TRUE(by_id.count(2));
  EXPECT_EQ(by_id[2].viewport_row, 1);
  EXPECT_EQ(by_id[2].layer, 0);
  ASSERT_TRUE(by_id.count(3));
  EXPECT_EQ(by_id[3].viewport_row, -2);
  ASSERT_TRUE(by_id.count(10));
  EXPECT_EQ(by_id[10].viewport_row, 2);
  EXPECT_EQ(by_id[10].column, 3);
  EXPECT_EQ(by_id[10].kind, 1);
  EXPECT_FALSE(by_id.count(11));
  // Eight lookups reach the seventh link of the chain; the links past it are not drawn.
  EXPECT_TRUE(by_id.count(27));
  EXPECT_FALSE(by_id.count(28));

  // Scrolling moves the draws without a new walk of the storage.
  const uint64_t version = h.state.placement_draws_version;
  h.feed("\r\n");
  // Raises the counter and not the generation, as `Screen::cursorScrollAbove` does when the cursor
  // is on the last row.
  ++s.images.change_counter;
  h.update();
  // Without this flag the loop would pass even if placement 2 were no longer drawn.
  bool seen = false;
  for (const PlacementDraw& d : h.state.placement_draws) {
    if (d.placement_id != 2) continue;
    seen = true;
    EXPECT_EQ(d.viewport_row, 0);
  }
  EXPECT_TRUE(seen);
  EXPECT_GT(h.state.placement_draws_version, version);
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

TEST(RenderStateRanges, AppliesGroupsPerRowAndSkipsUnchangedOnes) {
  RenderState s;
  s.row_list.resize(2);
  for (auto& row : s.row_list) {
    row.cells.resize(4);
    row.style_runs.reserve(4);
  }
  Style bold;
  bold.flags = Style::bold;
  Style red;
  red.fg = Style::Color::palette(1);
  // A record is style, row, start and exclusive end. The first ends at 9 and is cut to the four
  // cells, the third starts past them, and the last names row 7 of two rows; the latter two must
  // have no effect.
  s.pending_style_runs = {{bold, 0, 1, 9}, {red, 0, 3, 4}, {red, 1, 6, 8}, {bold, 7, 0, 4}};
  s.applyPendingRanges();
  EXPECT_TRUE(s.pending_style_runs.empty());
  const auto& r0 = s.row_list[0].cells;
  EXPECT_EQ(r0[0].style, Style{});
  EXPECT_EQ(r0[1].style, bold);
  EXPECT_EQ(r0[2].style, bold);
  EXPECT_EQ(r0[3].style, red);  // a later record overwrites an earlier one
  for (const auto& c : s.row_list[1].cells) EXPECT_EQ(c.style, Style{});  // starts past the end

  // The same group again writes nothing, even when the applied list was recorded under
  // another row number (the row moved).
  for (auto& run : s.row_list[0].style_runs) run.row = 5;
  // Cleared as a probe: the cell stays plain only if the equal group is skipped.
  s.row_list[0].cells[1].style = Style{};
  s.pending_style_runs = {{bold, 0, 1, 9}, {red, 0, 3, 4}};
  s.applyPendingRanges();
  EXPECT_EQ(s.row_list[0].cells[1].style, Style{});
  // A different group is applied.
  s.pending_style_runs = {{red, 0, 0, 1}};
  s.applyPendingRanges();
  EXPECT_EQ(s.row_list[0].cells[0].style, red);
}

}  // namespace
}  // namespace corvath
