#include "core/search/style_encoder.h"

#include <gtest/gtest.h>

#include <string>

namespace corvath::search {
namespace {

std::string vt(const Style& s, const Palette* p = nullptr) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(writeVtStyle(s, p, w));
  return out;
}
std::string html(const Style& s, const Palette* p = nullptr) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(writeHtmlStyle(p, w, s));
  return out;
}

Style with(uint16_t flags, uint8_t underline = 0) {
  Style s;
  s.flags = flags;
  s.setUnderline(underline);
  return s;
}

TEST(StyleEncoder, VtTable) {
  Style mixed = with(Style::bold);
  mixed.fg = Style::Color::palette(1);
  mixed.underline_color = Style::Color::rgb(255, 0, 128);
  Style all = with(Style::bold | Style::faint | Style::italic | Style::blink | Style::inverse |
                       Style::invisible | Style::strikethrough | Style::overline,
                   3);
  all.bg = Style::Color::rgb(1, 2, 3);
  struct Case {
    Style style;
    std::string want;
  } cases[] = {
      {Style{}, "\x1b[0m"},
      {mixed, "\x1b[0m\x1b[1m\x1b[38;5;1m\x1b[58;2;255;0;128m"},
      {all, "\x1b[0m\x1b[1m\x1b[2m\x1b[3m\x1b[5m\x1b[7m\x1b[8m\x1b[9m\x1b[53m\x1b[4:3m"
            "\x1b[48;2;1;2;3m"},
      {with(0, 1), "\x1b[0m\x1b[4m"},
      {with(0, 2), "\x1b[0m\x1b[4:2m"},
      {with(0, 4), "\x1b[0m\x1b[4:4m"},
      {with(0, 5), "\x1b[0m\x1b[4:5m"},
      {with(0, 7), "\x1b[0m\x1b[4:5m"},
  };
  for (const Case& c : cases) EXPECT_EQ(vt(c.style), c.want);
}

TEST(StyleEncoder, HtmlTable) {
  Style bg;
  bg.bg = Style::Color::rgb(10, 20, 30);
  Style colours;
  colours.fg = Style::Color::palette(200);
  colours.underline_color = Style::Color::rgb(1, 2, 3);
  struct Case {
    Style style;
    std::string want;
  } cases[] = {
      {bg, "<div style=\"display: inline;background-color: rgb(10, 20, 30);\">"},
      {with(Style::strikethrough, 1),
       "<div style=\"display: inline;text-decoration-line: underline line-through;"
       "text-decoration-style: solid;\">"},
      {with(Style::blink), "<div style=\"display: inline;text-decoration-line: blink;\">"},
      {colours,
       "<div style=\"display: inline;color: var(--vt-palette-200);"
       "text-decoration-color: rgb(1, 2, 3);\">"},
      {with(Style::bold | Style::italic | Style::faint | Style::invisible | Style::inverse |
                Style::overline,
            3),
       "<div style=\"display: inline;text-decoration-line: underline overline;"
       "text-decoration-style: wavy;font-weight: bold;font-style: italic;opacity: 0.5;"
       "visibility: hidden;filter: invert(100%);\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(html(c.style), c.want);
}

TEST(StyleEncoder, PaletteTurnsIndicesIntoRgb) {
  Palette palette{};
  palette[200] = Rgb{9, 8, 7};
  Style s;
  s.fg = Style::Color::palette(200);
  EXPECT_EQ(vt(s), "\x1b[0m\x1b[38;5;200m");
  EXPECT_EQ(vt(s, &palette), "\x1b[0m\x1b[38;2;9;8;7m");
  EXPECT_EQ(html(s, &palette), "<div style=\"display: inline;color: rgb(9, 8, 7);\">");
}

TEST(StyleEncoder, WrapperColours) {
  std::string out;
  StringWriter w(out);
  ASSERT_TRUE(writeHtmlBackground(Rgb{0, 0x0a, 0xff}, w));
  ASSERT_TRUE(writeHtmlForeground(Rgb{1, 2, 3}, w));
  EXPECT_EQ(out, "background-color: #000aff;color: #010203;");
}

}  // namespace
}  // namespace corvath::search
