/*
 * Runs small tables of format text through the drawer, the measuring and trimming functions, the
 * fuzzy matcher and the regular-expression substitution. Drawing cases share a helper that lays
 * one text out on a fresh one-row screen and copies back characters, backgrounds and ranges, and a
 * second helper flattens the ranges so that one string comparison covers type, argument and
 * columns. The other cases call the functions directly and free the buffers they return.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex.h>
#include <string>
#include <vector>

#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/fuzzy.h"
#include "helper/screen/grid.h"
#include "helper/base/regsub.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"
#include "helper/format/style.h"

namespace {

// These are copies, so they stay valid after the screen they were read from is freed.
struct Drawn {
  std::string text;
  std::vector<struct style_range> ranges;
  std::vector<int> bg;
};

// The screen is exactly as wide as the space offered to the drawer, so expected texts include
// their padding up to the last column.
static Drawn draw(const char *text, unsigned int width, int keep_colours = 0) {
  struct screen s;
  screen_init(&s, width, 1, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  Drawn d;
  format_draw(&ctx, &grid_default_cell, width, text, &d.ranges, keep_colours);
  screen_write_stop(&ctx);
  d.text = screen_rows(&s)[0];
  for (unsigned int x = 0; x < width; x++) {
    struct grid_cell gc;
    grid_get_cell(s.grid, x, 0, &gc);
    d.bg.push_back(gc.bg);
  }
  screen_free(&s);
  return d;
}

// The end is one past the last column: 4|3@2-4 covers columns 2 and 3.
static std::string ranges_text(const Drawn &d) {
  std::string out;
  for (const auto &r : d.ranges)
    out += std::to_string(r.type) + "|" + std::to_string(r.argument) + "@" +
           std::to_string(r.start) + "-" + std::to_string(r.end) + " ";
  return out;
}

// Four columns each of left, centre and right need 12; at width 10 the centre gives up two, hence
// aaaabbcccc. Without a centre the right part gives way before the left: 4 and 6 columns at width
// 6 become aaaacc.
TEST(FormatDraw, AlignmentsPlaceThePartsAndCentreShrinksFirst) {
  struct {
    const char *text;
    unsigned int width;
    const char *expected;
  } cases[] = {
      {"left#[align=right]right", 20, "left           right"},
      {"#[align=centre]mid", 20, "         mid        "},
      {"aaaa#[align=centre]bbbb#[align=right]cccc", 10, "aaaabbcccc"},
      {"aaaa#[align=right]cccccc", 6, "aaaacc"},
      {"##", 4, "#   "},
      {"##[x", 4, "#[x "},
      {"###[fg=red]x", 4, "#x  "},
      {"#[ignore]#[fg=red]", 10, "#[fg=red] "},
      {"abc#[fg=red", 5, "     "},
      {"a\x01\xff" "b\xc3\xa9", 4, "abé "},
      {"L#[list=on align=left]item1 item2 item3 #[list=focus]item4#[nolist]", 10,
       "Lem3 item4"},
      {"L#[list=on align=left]#[list=left-marker]<#[list=right-marker]>#[list=on]"
       "item1 item2 item3 #[list=focus]item4#[nolist]",
       10, "L<m3 item4"},
      {"L#[list=on align=left]#[list=left-marker]<#[list=right-marker]>#[list=on]"
       "#[list=focus]item1#[list=on] item2 item3 item4#[nolist]",
       10, "Litem1 it>"},
      {"#[list=on align=left]ab#[nolist]cd", 10, "abcd      "},
  };
  // In the list cases L leaves 9 columns for 23 columns of items, and the focused item decides
  // which part is kept. A marker appears on the side where items were cut and takes one column
  // from them.
  for (auto &c : cases)
    EXPECT_EQ(draw(c.text, c.width).text, c.expected) << c.text;
}

TEST(FormatDraw, RangesAreReportedOnlyWhenClosed) {
  Drawn d = draw("ab#[range=window|3]cd#[norange]ef", 20);
  EXPECT_EQ(d.text.substr(0, 6), "abcdef");
  EXPECT_EQ(ranges_text(d), "4|3@2-4 ");
  EXPECT_EQ(ranges_text(draw("ab#[range=window|3]cd", 20)), "");
  // A range that covers no column is dropped even though it was closed.
  EXPECT_EQ(ranges_text(draw("#[range=window|1]#[norange]x", 20)), "");
  EXPECT_EQ(ranges_text(draw("#[align=right range=session|$2]xy#[norange]", 10)), "5|2@8-10 ");
  // Opening a second range closes the first at the same column.
  EXPECT_EQ(ranges_text(draw("#[range=window|1]a#[range=window|2]b#[norange]", 10)),
            "4|1@0-1 4|2@1-2 ");
}

TEST(FormatDraw, FillPaintsTheWholeWidthAndColoursCanBeKept) {
  // The parts are drawn over the fill: x and y keep their own background.
  Drawn d = draw("#[fill=red]x#[fill=default]y", 6);
  // Red is 1 and the default is 8. The later fill=default does not undo the fill for the four
  // columns past the text.
  EXPECT_EQ(d.bg, (std::vector<int>{8, 8, 1, 1, 1, 1}));
  // An unterminated directive cancels the whole drawing, including a fill that came before it.
  Drawn broken = draw("#[fill=red]x#[fg=blue", 4);
  EXPECT_EQ(broken.bg, (std::vector<int>{8, 8, 8, 8}));
  Drawn kept = draw("#[bg=blue]x", 2, 1);
  EXPECT_EQ(kept.bg[0], grid_default_cell.bg);
  // After push-default, #[default] returns to the pushed blue (4), so y keeps it; after
  // pop-default it returns to the base style, 8.
  Drawn pushed = draw("#[bg=blue]#[push-default]x#[default]y#[pop-default]#[default]z", 3);
  EXPECT_EQ(pushed.bg[1], 4);
  EXPECT_EQ(pushed.bg[2], 8);
}

// A text longer than a grid line can hold (a program's title of 70,000 characters in a chooser)
// was laid out on a screen that wide, and drawing it wrote past the end of the line's cells.
TEST(FormatDraw, TextLongerThanAnyLineIsCutToTheWidth) {
  for (size_t length : {65535, 65536, 70000}) {
    std::string text(length, 'x');
    EXPECT_EQ(draw(text.c_str(), 20).text, std::string(20, 'x')) << length;
    // Right-aligned, what lies past the longest line is lost, but the width is filled.
    EXPECT_EQ(draw(("#[align=right]" + text + "y").c_str(), 20).text.substr(0, 19),
              std::string(19, 'x'))
        << length;
  }
}

TEST(FormatMeasure, WidthAndTrimmingKeepDirectives) {
  EXPECT_EQ(format_width("ab#[fg=red]cd"), 4u);
  // An unterminated directive makes the whole text measure 0, matching the drawer, which shows
  // nothing for it.
  EXPECT_EQ(format_width("ab#[fg=red"), 0u);
  EXPECT_EQ(format_width("###[fg=red]x##"), 3u);
  // Widths are columns, not bytes: two bytes for one column plus three bytes for two columns.
  EXPECT_EQ(format_width("\xc3\xa9\xe4\xb8\x80"), 3u);

  struct {
    const char *text;
    unsigned int limit;
    const char *left, *right;
  } cases[] = {
      {"ab#[fg=red]cd", 2, "ab", "#[fg=red]cd"},
      {"a#[fg=red]bcd", 1, "a", "#[fg=red]d"},
      {"a#b", 3, "a#b", "a#b"},
      {"abcdef", 0, "", ""},
      {"a\xe4\xb8\x80" "b", 2, "a", "b"},
  };
  // Trimming from the right keeps a directive it passes over, so the surviving d is still red. A
  // two-column character that would cross the limit is dropped whole, leaving one column where two
  // were allowed.
  for (auto &c : cases) {
    char *l = format_trim_left(c.text, c.limit);
    char *r = format_trim_right(c.text, c.limit);
    EXPECT_STREQ(l, c.left) << c.text;
    EXPECT_STREQ(r, c.right) << c.text;
    free(l);
    free(r);
  }
}

TEST(Fuzzy, ScoresAndMatchedColumns) {
  struct {
    const char *pattern, *subject;
    int matches, score;
    const char *columns;
  } cases[] = {
      {"ab", "xab", 1, 5, ".XX"},
      {"", "xab", 1, 0, "..."},
      {" | ", "xab", 1, 0, "..."},
      {"AB", "xab", 0, 0, ""},
      {"aB", "xaB", 1, 5, ".XX"},
      {"^x", "xab", 1, 1218, "X.."},
      {"b$", "xab", 1, 1104, "..X"},
      {"'a", "xab", 1, 1004, ".X."},
      {"!x", "xab", 0, 0, ""},
      {"!z ab", "xab", 1, 5, ".XX"},
      {"!", "xab", 0, 0, ""},
      {"zz|ab", "xab", 1, 5, ".XX"},
      {"ab", "-ab", 1, 13, ".XX"},
      {"abcd", "abc", 0, 0, ""},
  };
  for (auto &c : cases) {
    // Starting at -1 exposes a match that leaves the score unset, even where 0 is expected.
    int score = -1;
    unsigned int width = format_width(c.subject);
    unsigned char *bits = fuzzy_match(c.pattern, c.subject, width, &score);
    EXPECT_EQ(bits != nullptr, c.matches == 1) << c.pattern;
    if (bits == nullptr)
      continue;
    std::string cols;
    // The lowest bit of a byte is its first column, so .XX is the value 6.
    for (unsigned int i = 0; i < width; i++)
      cols += (bits[i / 8] & (1 << (i % 8))) ? 'X' : '.';
    EXPECT_EQ(cols, c.columns) << c.pattern;
    EXPECT_EQ(score, c.score) << c.pattern;
    free(bits);
  }
  // Zero width gives null even for a pattern that matches; format_match therefore asks for at
  // least one column.
  EXPECT_EQ(fuzzy_match("a", "a", 0, nullptr), nullptr);
}

TEST(Fuzzy, ColumnsFollowTheDrawnLayout) {
  // The right part is drawn at the end of the line, so its match is at column 9.
  unsigned char *bits = fuzzy_match("z", "ab#[align=right]z", 10, nullptr);
  ASSERT_NE(bits, nullptr);
  // Byte 1 holds columns 8 to 15, so bit 0x2 is column 9.
  EXPECT_EQ(bits[1] & 0x2, 0x2);
  free(bits);
}

TEST(Regsub, ReplacesEveryMatchWithGroups) {
  struct {
    const char *pattern, *with, *text, *expected;
  } cases[] = {
      {"x*", "-", "abc", "a-b-c-"},
      {"^a", "X", "aaa", "Xaa"},
      {"a", "X", "aaa", "XXX"},
      {"(b)(z)?", "[\\2\\1]", "abc", "a[2b]c"},
      {"b", "\\\\", "abc", "a\\c"},
      {"b", "x\\", "abc", "ax\\c"},
      {"a", "X", "", ""},
      {"", "X", "abc", "abc"},
  };
  // The x* case shows that empty matches insert after each character but not before the first. In
  // the group case, z took no part in the match, so its reference leaves the digit 2 itself.
  for (auto &c : cases) {
    char *out = regsub(c.pattern, c.with, c.text, REG_EXTENDED);
    ASSERT_NE(out, nullptr) << c.pattern;
    EXPECT_STREQ(out, c.expected) << c.pattern << " on " << c.text;
    free(out);
  }
  // Null reports a pattern that does not compile, which format_sub relies on.
  EXPECT_EQ(regsub("(", "x", "abc", REG_EXTENDED), nullptr);
}

}  // namespace
