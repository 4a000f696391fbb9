/*
 * Checks how a grid key is built from a configuration: which descriptors each style gets, where
 * metric modifiers land, which settings make keys differ, and the exact bytes under the hash. No
 * font is loaded, as the keys come straight from `Key::init`. The last test rebuilds the byte
 * string on its own, so a change to the serialised layout shows up there even when keys still
 * compare consistently with each other.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/font/shared_grid_set.h"
#include "core/support/wyhash.h"

namespace corvath::font {
namespace {

using Key = SharedGridSet::Key;

config::FontDerivedConfig withFamilies(std::vector<std::string> families) {
  config::FontDerivedConfig c;
  c.family.list = std::move(families);
  return c;
}

TEST(GridKey, DescriptorsPerStyle) {
  config::FontDerivedConfig c = withFamilies({"A", "B"});
  c.family_bold.list = {"C"};
  c.family_italic.list = {"D"};
  c.family_bold_italic.list = {"E"};
  c.style_italic.kind = config::FontStyle::Kind::named;
  c.style_italic.name = "Slanted";
  // Disabling bold does not drop its descriptor: the key still lists family "C" for it, without a
  // style name.
  c.style_bold.kind = config::FontStyle::Kind::disabled;
  // The configuration holds the value first and the tag second; the descriptor holds them the
  // other way round, as the expectation on the bold variations shows.
  c.variation_bold.list = {{700, 0x77676874}};
  Key k = Key::init(c, {13, 144, 144});
  ASSERT_EQ(k.descriptors().size(), 5u);
  auto regular = k.descriptors(Style::regular);
  ASSERT_EQ(regular.size(), 2u);
  EXPECT_EQ(regular[1].family, "B");
  EXPECT_FALSE(regular[0].bold || regular[0].italic || regular[0].style);
  EXPECT_EQ(regular[0].size, 13);
  auto bold = k.descriptors(Style::bold);
  ASSERT_EQ(bold.size(), 1u);
  EXPECT_TRUE(bold[0].bold);  // false is not a name: the traits ask for bold
  EXPECT_FALSE(bold[0].italic);
  EXPECT_EQ(bold[0].variations, (std::vector<Variation>{{0x77676874, 700}}));
  auto italic = k.descriptors(Style::italic);
  ASSERT_EQ(italic.size(), 1u);
  EXPECT_EQ(italic[0].style, "Slanted");
  EXPECT_FALSE(italic[0].italic);  // a named style asks for no traits
  auto bi = k.descriptors(Style::bold_italic);
  ASSERT_EQ(bi.size(), 1u);
  EXPECT_TRUE(bi[0].bold && bi[0].italic);
}

TEST(GridKey, ModifiersLandOnTheirMetricKeys) {
  config::FontDerivedConfig c;
  config::MetricModifier m;
  m.absolute = 2;
  // The indices follow the configuration's order, in which cursor height is number 10. It stays
  // unset between its neighbours 9 and 11, so a table shifted by one place would be caught.
  c.metric_modifiers[9] = m;   // adjust-cursor-thickness
  c.metric_modifiers[11] = m;  // adjust-box-thickness
  c.metric_modifiers[12] = m;  // adjust-icon-height
  Key k = Key::init(c, {13, 72, 72});
  EXPECT_TRUE(k.metricModifiers()[size_t(MetricKey::cursor_thickness)]);
  EXPECT_TRUE(k.metricModifiers()[size_t(MetricKey::box_thickness)]);
  EXPECT_TRUE(k.metricModifiers()[size_t(MetricKey::icon_height)]);
  EXPECT_FALSE(k.metricModifiers()[size_t(MetricKey::cursor_height)]);
}

TEST(GridKey, WhatMakesKeysDiffer) {
  const config::FontDerivedConfig base = withFamilies({"A", "B"});
  const DesiredSize size{13, 72, 72};
  const Key k = Key::init(base, size);
  EXPECT_EQ(k, Key::init(base, size));
  EXPECT_EQ(k.hash(), Key::init(base, size).hash());

  // The same points at another resolution.
  EXPECT_NE(k.hash(), Key::init(base, {13, 144, 144}).hash());
  // Only one of the two resolutions changes here, so the hash has to take in both.
  EXPECT_NE(k.hash(), Key::init(base, {13, 72, 96}).hash());
  // Family order.
  EXPECT_NE(k.hash(), Key::init(withFamilies({"B", "A"}), size).hash());

  // Synthetic switches and default-versus-false styles are not part of the identity.
  config::FontDerivedConfig same = base;
  same.synthetic_style.bits = 0;
  same.style_bold.kind = config::FontStyle::Kind::disabled;
  EXPECT_EQ(k, Key::init(same, size));

  // Variation values count only by their whole part.
  config::FontDerivedConfig v1 = base, v2 = base;
  v1.variation.list = {{400.2, 0x77676874}};
  v2.variation.list = {{400.7, 0x77676874}};
  // 400.2 and 400.7 both count as 400, while the 401 tried next is a different key.
  EXPECT_EQ(Key::init(v1, size), Key::init(v2, size));
  v2.variation.list = {{401, 0x77676874}};
  EXPECT_NE(Key::init(v1, size), Key::init(v2, size));

  config::FontDerivedConfig mod = base;
  config::MetricModifier pct;
  pct.kind = config::MetricModifier::Kind::percent;
  pct.percent = 1.2;
  mod.metric_modifiers[1] = pct;
  EXPECT_NE(k.hash(), Key::init(mod, size).hash());
}

// The hashed bytes written out by hand for one small configuration.
TEST(GridKey, HashOfWrittenOutBytes) {
  config::FontDerivedConfig c = withFamilies({"Mono"});
  // -3.9 is cut toward zero to -3, not rounded down to -4; the expected bytes hold -3 as a 64-bit
  // two's complement number.
  c.variation.list = {{-3.9, 0x736C6E74}};  // slnt
  config::FontCodepointMap::Entry e;
  e.range = {0x1F600, 0x1F64F};
  e.family = "Emoji";
  c.codepoint_map.list = {e};
  config::MetricModifier abs;
  abs.kind = config::MetricModifier::Kind::absolute;
  abs.absolute = -2;
  c.metric_modifiers[0] = abs;

  std::string b;
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // The length follows the text: "Mono" is its four characters and then the number 4 in eight
  // bytes.
  auto text = [&](const std::string& s) {
    b += s;
    put(s.size(), 8);
  };
  // 12.5 has the float bits 0x41480000, which are written as 00 00 48 41.
  const float pts = 12.5f;
  uint32_t bits;
  std::memcpy(&bits, &pts, 4);
  put(bits, 4), put(96, 2), put(96, 2);
  put(1, 8);  // one descriptor
  text("Mono");
  put(0, 4), put(bits, 4), put(0, 1), put(0, 1), put(0, 1);
  put(1, 8), put(0x736C6E74, 4), put(uint64_t(int64_t(-3)), 8);
  put(1, 8);  // one codepoint-map entry
  put(0x1F600, 3), put(0x1F64F, 3);
  text("Emoji");
  put(0, 4), put(0, 4), put(0, 1), put(0, 1), put(0, 1), put(0, 8);
  put(1, 4);  // one modifier
  // Metric key 0, then kind 1 for an absolute change, then -2 as FE FF FF FF.
  put(0, 1), put(1, 1), put(uint32_t(-2), 4);

  EXPECT_EQ(Key::init(c, {12.5f, 96, 96}).hash(), wyhash(b.data(), b.size(), 0));
}

}  // namespace
}  // namespace corvath::font
