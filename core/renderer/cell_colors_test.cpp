/*
 * Checks the colour rules from the inside out: fgColor with bold, bgColor's order of precedence,
 * then cellColors through a table of styles and highlights. Each test starts from a fresh Fixture
 * and changes its configuration as it goes, so the order of the expectations inside a test
 * matters.
 */
#include "core/renderer/cell_colors.h"

#include <gtest/gtest.h>

namespace corvath::renderer {
namespace {

// `c.palette` points at this object's own `palette`, so a copied Fixture would go on reading the
// table of the one it was copied from. bold_color and both selection colours start unset.
struct Fixture {
  PaletteTable palette = builtinPalette();
  CellColorConfig c;
  Fixture() {
    c.foreground = {200, 200, 200};
    c.background = {10, 10, 10};
    c.palette = &palette;
    c.faint_opacity = 128;
    c.search_background = {config::TerminalColor::Kind::color, {255, 255, 0}};
    c.search_foreground = {config::TerminalColor::Kind::color, {0, 0, 0}};
    c.search_selected_background = {config::TerminalColor::Kind::color, {255, 128, 0}};
    // The one search colour that depends on the cell: the text of a selected match takes the
    // cell's background, blue in the table below.
    c.search_selected_foreground = {config::TerminalColor::Kind::cell_background, {}};
  }
};

Style styled(Style::Color fg, Style::Color bg, uint16_t flags) {
  Style s;
  s.fg = fg, s.bg = bg, s.flags = flags;
  return s;
}

TEST(CellColors, BoldColor) {
  Fixture f;
  const Style bold1 = styled(Style::Color::palette(1), {}, Style::bold);
  // With no bold_color set, bold leaves entry 1 as it is; setting either kind moves it to 1 + 8 =
  // 9.
  EXPECT_EQ(fgColor(bold1, f.c), f.palette[1]);
  f.c.bold_color = config::BoldColor{config::BoldColor::Kind::bright, {}};
  EXPECT_EQ(fgColor(bold1, f.c), f.palette[9]);
  // Only the first eight brighten.
  EXPECT_EQ(fgColor(styled(Style::Color::palette(9), {}, Style::bold), f.c), f.palette[9]);
  // Without the bold flag nothing brightens, even though bold_color is set.
  EXPECT_EQ(fgColor(styled(Style::Color::palette(3), {}, 0), f.c), f.palette[3]);
  // A bold-color colour replaces the default foreground, and an RGB equal to it, when bold.
  f.c.bold_color = config::BoldColor{config::BoldColor::Kind::color, {1, 2, 3}};
  EXPECT_EQ(fgColor(styled({}, {}, Style::bold), f.c), (Rgb{1, 2, 3}));
  EXPECT_EQ(fgColor(styled({}, {}, 0), f.c), f.c.foreground);
  // 200, 200, 200 is the fixture's default foreground, so this RGB is treated like the default; 9,
  // 9, 9 differs and stays.
  EXPECT_EQ(fgColor(styled(Style::Color::rgb(200, 200, 200), {}, Style::bold), f.c), (Rgb{1, 2, 3}));
  EXPECT_EQ(fgColor(styled(Style::Color::rgb(9, 9, 9), {}, Style::bold), f.c), (Rgb{9, 9, 9}));
  // A colour (not "bright") still brightens palette entries.
  EXPECT_EQ(fgColor(bold1, f.c), f.palette[9]);
}

TEST(CellColors, BackgroundContentComesBeforeTheStyle) {
  Fixture f;
  Cell palette_bg;
  palette_bg.setTag(Cell::Tag::bg_color_palette);
  // Content bits start at bit 2 of `raw`, above the tag that setTag has written. The RGB cell
  // below packs its channels at bits 2, 10 and 18, red lowest.
  palette_bg.raw |= uint64_t{4} << 2;
  EXPECT_EQ(bgColor(styled({}, Style::Color::rgb(1, 1, 1), 0), palette_bg, f.palette), f.palette[4]);
  Cell rgb_bg;
  rgb_bg.setTag(Cell::Tag::bg_color_rgb);
  rgb_bg.raw |= (uint64_t{7} << 2) | (uint64_t{8} << 10) | (uint64_t{9} << 18);
  EXPECT_EQ(bgColor({}, rgb_bg, f.palette), (Rgb{7, 8, 9}));
  EXPECT_EQ(bgColor(styled({}, Style::Color::palette(2), 0), Cell::init('a'), f.palette), f.palette[2]);
  EXPECT_EQ(bgColor({}, Cell::init('a'), f.palette), std::nullopt);
}

TEST(CellColors, FinalColoursAndAlphas) {
  Fixture f;
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  const Style::Color R = Style::Color::rgb(255, 0, 0), B = Style::Color::rgb(0, 0, 255);
  struct Case {
    const char* name;
    Style style;
    uint32_t cp;
    Highlight h;
    bool opacity_cells;
    CellColors want;
  };
  // Copied before the loop; only the opacity fields of the configuration change while the table
  // runs, so these stay the expected defaults.
  const Rgb dfg = f.c.foreground, dbg = f.c.background;
  const Case cases[] = {
      {"plain", styled(R, {}, 0), 'a', Highlight::none, false, {dbg, 0, red, 255}},
      {"explicit background", styled(R, B, 0), 'a', Highlight::none, false, {blue, 255, red, 255}},
      {"inverse without background", styled({}, {}, Style::inverse), 'a', Highlight::none, false, {dfg, 255, dbg, 255}},
      {"inverse with colours", styled(R, B, Style::inverse), 'a', Highlight::none, false, {red, 255, blue, 255}},
      {"full block with background", styled(R, B, 0), 0x2588, Highlight::none, false, {red, 255, red, 255}},
      {"full block without background", styled(R, {}, 0), 0x2588, Highlight::none, false, {red, 0, red, 255}},
      {"inverse full block", styled(R, B, Style::inverse), 0x2588, Highlight::none, false, {blue, 255, blue, 255}},
      {"selected, no colours set", styled(R, B, 0), 'a', Highlight::selected, false, {dfg, 255, dbg, 255}},
      {"search match", styled(R, B, 0), 'a', Highlight::search, false, {{255, 255, 0}, 255, {0, 0, 0}, 255}},
      {"selected search match", styled(R, B, 0), 'a', Highlight::search_selected, false, {{255, 128, 0}, 255, blue, 255}},
      {"faint", styled(R, {}, Style::faint), 'a', Highlight::none, false, {dbg, 0, red, 128}},
      {"opacity on cells", styled(R, B, 0), 'a', Highlight::none, true, {blue, 127, red, 255}},
      {"opacity on cells, no background", styled(R, {}, 0), 'a', Highlight::none, true, {dbg, 0, red, 255}},
  };
  // Set for every case, yet only those with opacity_cells use it: 0.5 * 255 truncates to 127, and
  // the other explicit backgrounds stay at 255.
  f.c.background_opacity = 0.5;
  for (const Case& k : cases) {
    f.c.background_opacity_cells = k.opacity_cells;
    const CellColors got = cellColors(k.style, Cell::init(k.cp), k.h, f.c);
    EXPECT_EQ(got.background, k.want.background) << k.name;
    EXPECT_EQ(got.background_alpha, k.want.background_alpha) << k.name;
    EXPECT_EQ(got.text, k.want.text) << k.name;
    EXPECT_EQ(got.text_alpha, k.want.text_alpha) << k.name;
  }
  // Selection colours as cell colours follow inverse.
  f.c.selection_background = config::TerminalColor{config::TerminalColor::Kind::cell_foreground, {}};
  f.c.selection_foreground = config::TerminalColor{config::TerminalColor::Kind::cell_background, {}};
  // The style is red on blue with inverse, so "cell-foreground" yields blue for the background and
  // "cell-background" yields red for the text.
  const CellColors sel = cellColors(styled(R, B, Style::inverse), Cell::init('a'), Highlight::selected, f.c);
  EXPECT_EQ(sel.background, blue);
  EXPECT_EQ(sel.text, red);
}

}  // namespace
}  // namespace corvath::renderer
