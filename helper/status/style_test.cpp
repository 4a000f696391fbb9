/*
 * Checks the style, colour and attribute parsers against tables of input and expected result,
 * mostly by printing the parsed value again. The printed form is the canonical one, so aliases,
 * letter case and item order may differ from the input. Separate checks cover what a failed parse
 * leaves behind and how attribute names combine into a mask.
 */
#include <gtest/gtest.h>

#include <string>

#include "helper/base/attributes.h"
#include "helper/base/colour.h"
#include "helper/status/style.h"

namespace {

// Parses text over a fresh default style; returns the printed style or "error".
std::string parse(const char *text) {
  style sy;
  // style_parse edits the style in place, so it needs a known start; items the text leaves out
  // then print as nothing.
  style_set(&sy, &style_default_cell);
  if (style_parse(&sy, &style_default_cell, text) != 0)
    return "error";
  return style_tostring(&sy);
}

TEST(Style, ParseAndPrint) {
  // One bad item fails the whole text. An unknown range type is ignored, but a known one with a
  // malformed argument is an error: "pane|7" lacks its percent sign. Values are normalised too:
  // "dim=50" gains a percent sign and a user range name is cut to 15 characters.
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
    // Names the failing input in the report, as every case shares one assertion.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse(c.in), c.out);
  }
}

TEST(Style, FailedParseLeavesTheStyleAsItWas) {
  style sy;
  style_set(&sy, &style_default_cell);
  ASSERT_EQ(style_parse(&sy, &style_default_cell, "fg=blue"), 0);
  EXPECT_EQ(style_parse(&sy, &style_default_cell, "fg=red,bogus"), -1);
  // Still blue, colour 4: the valid "fg=red" ahead of the bad word must not be kept.
  EXPECT_EQ(sy.gc.fg, 4);
  // Empty text is accepted here, though "fg=" fails in a full style; it sets the colour to -1,
  // which prints as "none".
  EXPECT_EQ(style_parse_colour(&sy, &style_default_cell, ""), 0);
  EXPECT_EQ(sy.gc.fg, -1);
  EXPECT_EQ(style_parse_colour(&sy, &style_default_cell, "nope"), -1);
}

TEST(Colour, NamesAndAttributes) {
  // Flag bits keep the colour kinds apart: "color0" is the 256-colour flag with index 0, while "7"
  // is the plain colour 7. A null printed form marks a name that must fail with -1.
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
  EXPECT_STREQ(colour_tostring(-1), "none");

  // 0x41 is two bits, 0x01 and 0x40, one for each attribute.
  EXPECT_EQ(attributes_fromstring("bold,italics"), 0x41);
  EXPECT_EQ(attributes_fromstring("Bold | ITALICS"), 0x41);
  // A trailing separator is an error, and so is "default" next to another attribute.
  EXPECT_EQ(attributes_fromstring("bold,"), -1);
  EXPECT_EQ(attributes_fromstring("bold,default"), -1);
  EXPECT_EQ(attributes_fromstring("none"), 0);
  EXPECT_STREQ(attributes_tostring(0x41), "bright,italics");
  EXPECT_STREQ(attributes_tostring(0), "none");
}

}  // namespace
