/*
 * Checks SGR handling by comparing whole pens. Most cases feed a complete escape sequence to the
 * VT parser and hand the dispatched parameters and separator bits to applySgr, so the split into
 * parameters is covered along with their effect. The tables start from either a default pen or one
 * with everything set, which shows both what a code adds and what it leaves alone.
 */
#include "core/terminal/sgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/terminal/vt/parser.h"

namespace corvath {
namespace {

// Runs "CSI <params> m" through the parser and applies what it dispatches to `pen`.
Style sgr(const std::string& params, Style pen = {}) {
  Parser parser;
  std::string seq = "\x1b[" + params + "m";
  bool dispatched = false;
  for (char ch : seq) {
    for (auto& a : parser.next(static_cast<uint8_t>(ch))) {
      if (!a || a->tag() != Parser::Action::Tag::csi_dispatch) continue;
      const auto& csi = a->csi();
      // SgrParams holds only a span, so the values are kept in a vector that lives through the
      // applySgr call.
      std::vector<uint16_t> values(csi.params.begin(), csi.params.end());
      applySgr(pen, SgrParams{values, 0, csi.params_sep});
      dispatched = true;
    }
  }
  // Without this check, a sequence the parser dropped would return the pen unchanged and pass
  // every case that expects no effect.
  EXPECT_TRUE(dispatched) << params;
  return pen;
}

// Replaces the whole flags word, underline kind included, so the expected pen has exactly these
// flags.
Style with(uint16_t flags) {
  Style s;
  s.flags = flags;
  return s;
}
Style fg(Style::Color c, uint16_t flags = 0) {
  Style s = with(flags);
  s.fg = c;
  return s;
}
Style underline(uint8_t kind) {
  Style s;
  s.setUnderline(kind);
  return s;
}

TEST(Sgr, AppliesAttributesToADefaultPen) {
  using C = Style::Color;
  Style bg4;
  bg4.bg = C::palette(4);
  Style bright_bg;
  bright_bg.bg = C::palette(9);
  Style ul_rgb;
  ul_rgb.underline_color = C::rgb(1, 2, 3);
  struct Case {
    const char* params;
    Style want;
  };
  // Palette indexes and RGB parts keep their low eight bits: 300 becomes 44 and 266 becomes 10.
  // Bright colours map to indexes 8 to 15, so 97 gives 97 - 82 = 15 as foreground and 101 gives
  // 101 - 92 = 9 as background.
  const Case cases[] = {
      {"1;31", fg(C::palette(1), Style::bold)},
      {"2;3;5;7;8;9;53", with(Style::faint | Style::italic | Style::blink | Style::inverse |
                              Style::invisible | Style::strikethrough | Style::overline)},
      {"6", with(Style::blink)},
      {"44", bg4},
      {"101", bright_bg},
      {"97", fg(C::palette(15))},
      {"38;5;300", fg(C::palette(44))},
      {"38:5:12", fg(C::palette(12))},
      {"38;2;10;20;30", fg(C::rgb(10, 20, 30))},
      {"38:2:10:20:30", fg(C::rgb(10, 20, 30))},
      {"38:2::10:20:30", fg(C::rgb(10, 20, 30))},
      {"38:2:0:10:20:30", fg(C::rgb(10, 20, 30))},
      {"38:2:0:10:20:30;1", fg(C::rgb(10, 20, 30), Style::bold)},
      {"38;2;266;20;30", fg(C::rgb(10, 20, 30))},
      {"58;2;1;2;3", ul_rgb},
      {"4", underline(1)},
      {"4:3", underline(3)},
      {"4:5", underline(5)},
      {"4:9", underline(1)},
      {"21", underline(2)},
      // Malformed or unknown forms.
      {"31:1", Style{}},                   // colon group after a code that takes none
      {"38;5", with(Style::blink)},        // the 5 is read as blink
      {"38;1", with(Style::bold)},         // the 1 is read as bold
      {"38", Style{}},                     // nothing follows
      {"38;2;1;2", with(Style::faint | Style::bold)},  // too few for RGB: 2 faint, 1 bold, 2 faint
      {"38:2:1:2:3:4:5;3", with(Style::italic)},     // colon group of the wrong length skipped
      {"4:1:2", Style{}},                  // sub-parameter followed by another colon
      {"10;26;50;60;99;108;200", Style{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sgr(c.params), c.want) << c.params;
  }
}

TEST(Sgr, ChangesAnExistingPen) {
  using C = Style::Color;
  // Every flag, colour and the underline kind is set, so a code that clears more than its own
  // attribute fails the comparison.
  Style full = fg(C::rgb(1, 2, 3), Style::bold | Style::faint | Style::italic | Style::blink |
                                       Style::inverse | Style::invisible | Style::strikethrough |
                                       Style::overline);
  full.bg = C::palette(3);
  full.underline_color = C::palette(5);
  full.setUnderline(3);

  struct Case {
    const char* params;
    Style want;
  };
  Style no_bold_faint = full;
  // Masking the flags instead of assigning them keeps the underline kind, which shares the word.
  no_bold_faint.flags &= static_cast<uint16_t>(~(Style::bold | Style::faint));
  Style no_fg = full;
  no_fg.fg = {};
  Style no_bg = full;
  no_bg.bg = {};
  Style no_ul_color = full;
  no_ul_color.underline_color = {};
  Style no_ul = full;
  no_ul.setUnderline(0);
  Style cleared = full;
  cleared.flags &= static_cast<uint16_t>(~(Style::italic | Style::blink | Style::inverse |
                                           Style::invisible | Style::strikethrough |
                                           Style::overline));
  // In "1;0" the reset also wipes the bold set just before it, because codes apply from left to
  // right.
  const Case cases[] = {
      {"", Style{}},
      {"0", Style{}},
      {"1;0", Style{}},
      {"22", no_bold_faint},
      {"39", no_fg},
      {"49", no_bg},
      {"59", no_ul_color},
      {"24", no_ul},
      {"4:0", no_ul},
      {"4:", full},  // a colon with nothing after it changes nothing
      {"23;25;27;28;29;55", cleared},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sgr(c.params, full), c.want) << c.params;
  }
}

// Calls applySgr directly because the helper passes 0 as the first index. Starting at index 1
// skips the 1 (bold) and reads only the 3 (italic).
TEST(Sgr, StartsAtTheGivenFirstParameter) {
  const uint16_t params[] = {1, 3};
  Style pen;
  applySgr(pen, SgrParams{params, 1, 0});
  EXPECT_EQ(pen, with(Style::italic));
}

}  // namespace
}  // namespace corvath
