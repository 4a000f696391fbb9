/*
 * Checks style parsing and printing, range lookup, and the colour and attribute names that styles
 * are built from. Most style cases run a text through style_parse and style_tostring and compare
 * the result, so both directions are tested at once. Tables hold the inputs, and SCOPED_TRACE
 * names the failing row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helper/base/attributes.h"
#include "helper/base/colour.h"
#include "helper/format/style.h"

namespace {

// Parses text over a fresh default style; returns the printed style or "error".
std::string parse(const char *text) {
  style sy;
  style_set(&sy, &style_default_cell);
  if (style_parse(&sy, &style_default_cell, text) != 0)
    return "error";
  // The conversion to std::string copies the text out of style_tostring's static buffer, so later
  // calls cannot change it.
  return style_tostring(&sy);
}

TEST(Style, ParseAndPrint) {
  // The printed form may differ from the input: order and letter case are normalised, "bold"
  // prints as "bright", and a user range keeps its first 15 characters. Note that "dim" alone is
  // an attribute while "dim=50" is a percentage.
  struct {
    const char *in, *out;
  } cases[] = {
      {"", "default"},
      {" , ,", "default"},
      {"fg=red,bogus", "error"},
      {"FG=Red", "fg=red"},
      {"NOLINK", "error"},
      {"fg=", "error"},
      {"us=", "error"},
      {"fill=", "error"},
      {"align=", "error"},
      {"range=", "error"},
      {"dim=50%", "dim=50%"},
      {"dim=50", "dim=50%"},
      {"dim=101", "error"},
      {"dim", "dim"},
      {"width=5", "width=5"},
      {"width=50%", "width=50%"},
      {"width=150%", "error"},
      {"width=5%", "width=5%"},
      {"range=user|abcdefghijklmnopqrstuvwxyz", "range=user|abcdefghijklmno"},
      {"range=pane|7", "error"},
      {"range=pane|%7", "range=pane|%7"},
      {"range=control|10", "error"},
      {"range=left|x", "error"},
      {"range=other|x", "default"},
      {"range=other", "default"},
      {"noattr", "noattr"},
      {"bold,italics,noitalics", "bright"},
      {"bg=colour100 fg=#ff0000", "fg=#ff0000,bg=colour100"},
      {"link=https://example.com/a", "link=https://example.com/a"},
      {"link=https://example.com/a,nolink", "default"},
      {"link=", "default"},
      {"align=absolute-centre,list=focus,push-default,fill=themeblue,pad=2",
       "list=focus,align=absolute-centre,push-default,fill=themeblue,pad=2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse(c.in), c.out);
  }
}

// Uses one record throughout, so each step starts from what the step before left in it.
TEST(Style, FailedParseLeavesTheStyleAsItWas) {
  style sy;
  style_set(&sy, &style_default_cell);
  ASSERT_EQ(style_parse(&sy, &style_default_cell, "fg=blue"), 0);
  EXPECT_EQ(style_parse(&sy, &style_default_cell, "fg=red,bogus"), -1);
  // 4 is blue: "fg=red" had already been applied when "bogus" failed, and the saved copy undid it.
  EXPECT_EQ(sy.gc.fg, 4);
  EXPECT_EQ(style_parse_colour(&sy, &style_default_cell, ""), 0);
  // An empty colour text succeeds and stores -1 rather than the default colour 8.
  EXPECT_EQ(sy.gc.fg, -1);
  EXPECT_EQ(style_parse_colour(&sy, &style_default_cell, "nope"), -1);
}

// Parses a text, prints it and parses the print into a second fresh style; the two records must
// agree even where the printed text is not the input.
TEST(Style, PrintedStylesParseBackToTheSameStyle) {
  const char *texts[] = {
      "fg=red,bg=#102030,us=colour100,bold,italics,dim=30,fill=blue",
      "range=pane|%7,align=right,list=on,width=50%,pad=3",
      "range=session|$2,set-default,link=https://example.com/x",
      "range=user|abcdefghijklmnopqrstuvwxyz,list=left-marker,noattr",
      "range=control|9,align=absolute-centre,pop-default,fg=themered",
      "range=window|12,list=right-marker,width=7,bg=terminal",
      "range=left,reverse,blink",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    style first;
    style_set(&first, &style_default_cell);
    ASSERT_EQ(style_parse(&first, &style_default_cell, text), 0);
    // Copied because style_tostring returns a buffer that its next call reuses.
    std::string printed = style_tostring(&first);
    style second;
    style_set(&second, &style_default_cell);
    ASSERT_EQ(style_parse(&second, &style_default_cell, printed.c_str()), 0);
    // Gathers the fields as one number type so that a single comparison covers them. The cell's
    // flags and the ignore mark are left out, since style_tostring prints neither. Equal link
    // numbers show that the same URI is stored under the same number.
    auto fields = [](const style &sy) {
      return std::vector<long long>{sy.gc.fg, sy.gc.bg, sy.gc.us, sy.gc.attr, sy.dim, sy.fill,
                                    sy.align, sy.list, sy.range_type, sy.range_argument,
                                    sy.width, sy.width_percentage, sy.pad, sy.default_type,
                                    sy.link};
    };
    EXPECT_EQ(fields(first), fields(second)) << printed;
    EXPECT_STREQ(first.range_string, second.range_string);
  }
}

// Columns 4 and 5 check the border between neighbours: the first range ends before 5 and the
// second begins there. Column 8 lies in two ranges, and column 12 is just past the last one.
TEST(Style, RangeListLookup) {
  std::vector<style_range> list(3);
  list[0].type = STYLE_RANGE_LEFT, list[0].start = 0, list[0].end = 5;
  list[1].type = STYLE_RANGE_WINDOW, list[1].start = 5, list[1].end = 9;
  list[2].type = STYLE_RANGE_RIGHT, list[2].start = 7, list[2].end = 12;  // overlaps: first wins
  EXPECT_EQ(style_ranges_get_range(&list, 4), &list[0]);
  EXPECT_EQ(style_ranges_get_range(&list, 5), &list[1]);
  EXPECT_EQ(style_ranges_get_range(&list, 8), &list[1]);
  EXPECT_EQ(style_ranges_get_range(&list, 9), &list[2]);
  EXPECT_EQ(style_ranges_get_range(&list, 12), nullptr);
  EXPECT_EQ(style_ranges_get_range(nullptr, 0), nullptr);
}

// A null printed form marks a name that must be refused, for which there is nothing to print.
// Other spellings come back in one form: "color0" prints as "colour0", and hex digits turn to
// lower case.
TEST(Colour, NamesAndAttributes) {
  struct {
    const char *name;
    int colour;
    const char *printed;
  } cases[] = {
      {"red", 1, "red"},           {"7", 7, "white"},          {"brightred", 91, "brightred"},
      {"97", 97, "brightwhite"},   {"default", 8, "default"},  {"terminal", 9, "terminal"},
      {"colour255", 255 | COLOUR_FLAG_256, "colour255"},       {"color0", COLOUR_FLAG_256, "colour0"},
      {"colour256", -1, nullptr},  {"#A0b1C2", 0xa0b1c2 | COLOUR_FLAG_RGB, "#a0b1c2"},
      {"#12345g", -1, nullptr},    {"themeblue", 7 | COLOUR_FLAG_THEME, "themeblue"},
      {"grey", 0xbebebe | COLOUR_FLAG_RGB, "#bebebe"},
      // 50 x 2.55 is just below 127.5 in double precision.
      {"gray50", 0x7f7f7f | COLOUR_FLAG_RGB, "#7f7f7f"},
      {"gray101", -1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(colour_fromstring(c.name), c.colour);
    if (c.printed != nullptr) {
      EXPECT_STREQ(colour_tostring(c.colour), c.printed);
    }
  }
  // -1 is the failure value of colour_fromstring, yet it has a printed form because
  // style_parse_colour stores it for an empty text.
  EXPECT_STREQ(colour_tostring(-1), "none");

  // Commas, bars and spaces separate names and case is ignored, so both texts give the same two
  // bits. A trailing comma is an error, and so is "default" inside a list.
  EXPECT_EQ(attributes_fromstring("bold,italics"), 0x41);
  EXPECT_EQ(attributes_fromstring("Bold | ITALICS"), 0x41);
  EXPECT_EQ(attributes_fromstring("bold,"), -1);
  EXPECT_EQ(attributes_fromstring("bold,default"), -1);
  EXPECT_EQ(attributes_fromstring("none"), 0);
  EXPECT_STREQ(attributes_tostring(0x41), "bright,italics");
  EXPECT_STREQ(attributes_tostring(0), "none");
}

}  // namespace
