#include "core/config/derived.h"

#include <gtest/gtest.h>

namespace corvath::config {
namespace {

Config withLines(std::initializer_list<std::pair<const char*, const char*>> kv) {
  Config c = Config::makeDefault();
  for (const auto& [k, v] : kv) EXPECT_EQ(parseIntoField(c, k, v), Error::None) << k;
  return c;
}

TEST(GeneratePalette, WorkedExampleAndCorners) {
  Config c = withLines({{"palette-generate", "true"}, {"palette", "0=#1D1F21"}});
  auto p = generatePalette(c);
  auto rgb = [](uint32_t hex) { return (hex >> 16) | (hex & 0xFF00) | ((hex & 0xFF) << 16); };
  EXPECT_EQ(p[16], rgb(0x282C34));
  EXPECT_EQ(p[21], rgb(0x81A2BE));
  EXPECT_EQ(p[52], rgb(0x48383E));
  EXPECT_EQ(p[196], rgb(0xCC6666));
  EXPECT_EQ(p[231], rgb(0xFFFFFF));
  EXPECT_EQ(p[232], rgb(0x2F333B));
  EXPECT_EQ(p[233], rgb(0x373A42));
  EXPECT_EQ(p[46], rgb(0xB5BD68));
  EXPECT_EQ(p[226], rgb(0xF0C674));
  EXPECT_EQ(p[201], rgb(0xB294BB));
  EXPECT_EQ(p[51], rgb(0x8ABEB7));
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(p[i], packRgb(c.palette.colors[i]));

  // An explicit entry in the cube keeps its value.
  Config e = withLines({{"palette-generate", "true"}, {"palette", "100=#010203"}});
  EXPECT_EQ(generatePalette(e)[100], rgb(0x010203));

  // Generation needs an explicit entry.
  Config none = withLines({{"palette-generate", "true"}});
  auto q = generatePalette(none);
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(q[i], packRgb(none.palette.colors[i]));

  // A light background with a dark foreground puts the foreground at the dark end, unless
  // harmonious keeps the background there.
  Config light = withLines({{"palette-generate", "true"}, {"palette", "0=#000000"},
                            {"background", "#ffffff"}, {"foreground", "#000000"}});
  EXPECT_EQ(generatePalette(light)[16], rgb(0x000000));
  ASSERT_EQ(parseIntoField(light, "palette-harmonious", "true"), Error::None);
  EXPECT_EQ(generatePalette(light)[16], rgb(0xFFFFFF));
}

TEST(Lab, BlackAndWhiteRoundTrip) {
  Lab black = srgbToLab(0);
  EXPECT_FLOAT_EQ(black.l, 0);
  EXPECT_EQ(labToSrgb(black), 0u);
  Lab white = srgbToLab(0xFFFFFF);
  EXPECT_NEAR(white.l, 100, 1e-3);
  EXPECT_EQ(labToSrgb(white), 0xFFFFFFu);
}

TEST(DerivedConfigs, ValuesAndTransformations) {
  Config c = withLines({{"faint-opacity", "0.5"}, {"cursor-opacity", "1.5"}, {"background-opacity", "-0.5"},
                        {"click-repeat-interval", "500"}, {"font-style-bold", "false"}, {"title", "hi"},
                        {"font-family", "Mono"}, {"adjust-cell-width", "10%"}});
  RendererDerivedConfig r;
  ASSERT_EQ(RendererDerivedConfig::init(c, r), Error::None);
  EXPECT_EQ(r.faint_opacity, 128);
  EXPECT_EQ(r.cursor_opacity, 1.0);
  EXPECT_EQ(r.background_opacity, 0.0);
  EXPECT_EQ(r.font_styles, (std::array<bool, 4>{true, false, true, true}));
  EXPECT_EQ(r.links.size(), 1u);
  EXPECT_EQ(r.links[0].highlight, (Link::Highlight{3, mods::super_}));

  SurfaceDerivedConfig s;
  ASSERT_EQ(SurfaceDerivedConfig::init(c, s), Error::None);
  EXPECT_EQ(s.click_repeat_interval_ns, 500000000u);
  EXPECT_EQ(s.keybind, c.keybind);
  EXPECT_EQ(s.title, "hi");
  EXPECT_EQ(s.font.family.list, (std::vector<std::string>{"Mono"}));
  EXPECT_TRUE(s.font.metric_modifiers[0]);
  EXPECT_EQ(s.links.size(), 1u);

  TermioDerivedConfig t;
  ASSERT_EQ(TermioDerivedConfig::init(c, t), Error::None);
  EXPECT_EQ(t.vt_xt_checksum_extension, 0);
  EXPECT_EQ(t.image_storage_limit, 320000000u);

  for (const char* v : {"0", "1"}) {
    Config f = withLines({{"faint-opacity", v}});
    RendererDerivedConfig rf;
    ASSERT_EQ(RendererDerivedConfig::init(f, rf), Error::None);
    EXPECT_EQ(rf.faint_opacity, v[0] == '0' ? 0 : 255);
  }
}

TEST(DerivedConfigs, DefaultLinkPatternMatchesUrlsAndABadPatternFails) {
  Config c = Config::makeDefault();
  SurfaceDerivedConfig s;
  ASSERT_EQ(SurfaceDerivedConfig::init(c, s), Error::None);
  ASSERT_EQ(s.links.size(), 1u);
  std::string text = "see https://example.com/a?b=c, and ./src/main.cpp";
  auto url = s.links[0].search(text);
  ASSERT_TRUE(url);
  EXPECT_EQ(text.substr(url->first, url->second - url->first), "https://example.com/a?b=c");
  auto path = s.links[0].search(text, url->second);
  ASSERT_TRUE(path);
  EXPECT_EQ(text.substr(path->first, path->second - path->first), "./src/main.cpp");

  c.link.links.push_back({"(unclosed", 0, {}});
  c.link.links.push_back(c.link.links[0]);
  RendererDerivedConfig r;
  LinkCompileError err;
  EXPECT_EQ(RendererDerivedConfig::init(c, r, &err), Error::InvalidValue);
  EXPECT_EQ(err.index, 1u);
  EXPECT_NE(err.onig_code, 0);
}

}  // namespace
}  // namespace corvath::config
