#include "core/search/screen_formatter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/search/format_test_terminal.h"

namespace corvath::search {
namespace {

using testing::FedTerminal;

#define CSI "\x1b["

std::string format(ScreenFormatter::Options o, CellMap* map = nullptr) {
  o.cell_map = map;
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(ScreenFormatter::format(o, w));
  if (map) {
    EXPECT_EQ(map->coordinates.size(), out.size());
  }
  return out;
}

ScreenFormatter::Options options(FedTerminal& t, Format f) {
  ScreenFormatter::Options o;
  o.screen = &t.terminal.screen();
  o.format = f;
  return o;
}

TEST(ScreenFormatter, WholeListAcrossPagesWithMap) {
  FedTerminal t(200, 5);  // wide rows: a few hundred to a page
  std::string want;
  for (int i = 0; i < 1500; ++i) {
    const std::string line = "line " + std::to_string(i);
    t.feed(line + "\r\n");
    if (i % 7 == 3) {
      t.feed("\r\n");  // a blank row, carried across a page boundary when it falls on one
      want += line + "\n\n";
    } else {
      want += line + "\n";
    }
  }
  want.pop_back();  // owed line breaks at the end are dropped
  ASSERT_NE(t.terminal.screen().pages.first(), t.terminal.screen().pages.last());
  CellMap map;
  const std::string out = format(options(t, Format::plain), &map);
  EXPECT_EQ(out, want);
  // Every byte maps back to the cell holding it.
  for (size_t i = 0; i < out.size(); i += 97) {
    if (out[i] == '\n') continue;
    const std::optional<Pin> p = map.pin(i);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->cellRef().codepoint(), static_cast<uint8_t>(out[i])) << i;
  }
}

TEST(ScreenFormatter, UnwrapJoinsRowsAcrossAPageBoundary) {
  FedTerminal t(4, 3);
  // Fill enough history that some soft-wrapped row ends a page.
  std::string want;
  for (int i = 0; i < 400; ++i) {
    t.feed("abcdefg\r\n");
    want += "abcdefg\n";
  }
  want.pop_back();
  ScreenFormatter::Options o = options(t, Format::plain);
  o.unwrap = true;
  EXPECT_EQ(format(o), want);
}

TEST(ScreenFormatter, SelectionAndWideEnd) {
  FedTerminal t(5, 3);
  t.feed("xabc\xe4\xb8\xad\r\nq");  // the wide character leaves a spacer head at column 4
  Screen& s = t.terminal.screen();
  Selection sel;
  sel.start = *s.activePin(1, 0);
  sel.end = *s.activePin(4, 0);
  ScreenFormatter::Options o = options(t, Format::plain);
  o.selection = sel;
  EXPECT_EQ(format(o), "abc");
  o.unwrap = true;
  EXPECT_EQ(format(o), "abc\xe4\xb8\xad");
  // Reversed selections read the same.
  std::swap(sel.start, sel.end);
  o.selection = sel;
  EXPECT_EQ(format(o), "abc\xe4\xb8\xad");
}

TEST(ScreenFormatter, VtTrailingRows) {
  FedTerminal t(5, 5);
  t.feed("ab");
  ScreenFormatter::Options o = options(t, Format::vt);
  CellMap map;
  EXPECT_EQ(format(o, &map), "ab\r\n\r\n\r\n\r\n");
  o.trim = true;
  EXPECT_EQ(format(o), "ab");
  EXPECT_EQ(format(options(t, Format::plain)), "ab");
}

TEST(ScreenFormatter, VtExtras) {
  FedTerminal t(10, 4);
  t.feed("hi" CSI "3;6H" CSI "1;31m" CSI "1\"q\x1b]8;;http://x\x1b\\" CSI "=5;1u\x1b)0\x0e");
  ScreenFormatter::Options o = options(t, Format::vt);
  o.content = false;
  o.extras.flags = VtExtras::cursor_position | VtExtras::cursor_style | VtExtras::cursor_hyperlink |
                   VtExtras::protection | VtExtras::kitty_keyboard | VtExtras::charsets;
  o.extras.origin_x = 2;
  o.extras.origin_y = 1;
  EXPECT_EQ(format(o), CSI "2;4H" CSI "0m" CSI "1m" CSI "38;5;1m\x1b]8;;http://x\x1b\\" CSI
                       "1\"q" CSI "=5;1u\x1b)0\x0e");
  // The position's row and column never go below 1.
  o.extras.flags = VtExtras::cursor_position;
  o.extras.origin_x = 9;
  o.extras.origin_y = 9;
  EXPECT_EQ(format(o), CSI "1;1H");
  // With content and a map, every byte of the extras maps to the last cell written.
  o.content = true;
  o.extras.origin_x = o.extras.origin_y = 0;
  CellMap map;
  const std::string out = format(o, &map);
  EXPECT_EQ(out, "hi\r\n\r\n\r\n" CSI "3;6H");
  EXPECT_EQ(map.coordinates.back(), (CellCoordinate{0, 2}));
}

TEST(ScreenFormatter, PendingWrapCursorRewritesItsCell) {
  FedTerminal t(4, 2);
  t.feed("abcx");
  ASSERT_TRUE(t.terminal.screen().cursor.pending_wrap);
  ScreenFormatter::Options o = options(t, Format::vt);
  o.content = false;
  o.extras.flags = VtExtras::cursor_position;
  EXPECT_EQ(format(o), CSI "1;4Hx");
  FedTerminal empty(4, 2);
  empty.feed("abc" CSI "1X" CSI "4G");
  empty.terminal.screen().cursor.pending_wrap = true;
  ScreenFormatter::Options e = options(empty, Format::vt);
  e.content = false;
  e.extras.flags = VtExtras::cursor_position;
  EXPECT_EQ(format(e), CSI "1;4H \x1b" "7" CSI "X\x1b" "8");
}

TEST(ScreenFormatter, EmptyScreen) {
  FedTerminal t(4, 2);
  EXPECT_EQ(format(options(t, Format::plain)), "");
  ScreenFormatter::Options o = options(t, Format::html);
  EXPECT_EQ(format(o), "<div style=\"font-family: monospace; white-space: pre;\"></div>");
}

}  // namespace
}  // namespace corvath::search

#undef CSI
