/*
 * Tests the store by itself, without a terminal: registration order, behaviour at a small byte
 * limit, and a long random run against a plain vector that serves as the model. The glyphs come
 * from one helper whose point count sets their cost, while upm marks which version of a glyph was
 * kept.
 */
#include "core/terminal/kitty/glyph_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace corvath {
namespace {

// Needs at least one point, since the contour's end is the index of the last one and 0 - 1 would
// wrap.
RegisteredGlyph glyph(uint32_t cp, uint32_t upm = 1000, size_t points = 1) {
  RegisteredGlyph g;
  g.codepoint = cp;
  g.upm = upm;
  g.outline.contour_ends = {static_cast<uint16_t>(points - 1)};
  g.outline.points.assign(points, OutlinePoint{});
  return g;
}

std::vector<uint32_t> order(const GlyphStore& s) {
  std::vector<uint32_t> out;
  for (const RegisteredGlyph& g : s.glyphs()) out.push_back(g.codepoint);
  return out;
}

using Cps = std::vector<uint32_t>;

TEST(GlyphStore, KeepsTheOrderOfLastRegistration) {
  GlyphStore s;
  for (uint32_t cp : {0xE000u, 0xE001u, 0xE002u}) ASSERT_EQ(s.put(glyph(cp)), GlyphError::none);
  ASSERT_EQ(s.put(glyph(0xE000, 2048)), GlyphError::none);
  EXPECT_EQ(order(s), (Cps{0xE001, 0xE002, 0xE000}));
  ASSERT_NE(s.get(0xE000), nullptr);
  EXPECT_EQ(s.get(0xE000)->upm, 2048u);

  s.remove(0xE001);
  EXPECT_EQ(order(s), (Cps{0xE002, 0xE000}));
  EXPECT_FALSE(s.contains(0xE001));
  s.remove(0xE123);
  EXPECT_EQ(order(s), (Cps{0xE002, 0xE000}));
  EXPECT_TRUE(s.contains(0xE002));
  EXPECT_TRUE(s.contains(0xE000));

  s.deinit();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.bytes(), 0u);
  EXPECT_FALSE(s.contains(0xE000));
  ASSERT_EQ(s.put(glyph(0xE005)), GlyphError::none);
  EXPECT_EQ(order(s), (Cps{0xE005}));
}

TEST(GlyphStore, AtItsLimitOnlyReplacementsThatFitSucceed) {
  const size_t small = glyph(0).cost();
  const size_t big = glyph(0, 1000, 100).cost();
  // Exactly the room for the three glyphs that follow, so the store is full to the byte.
  GlyphStore s(2 * small + big);
  ASSERT_EQ(s.put(glyph(0xE000)), GlyphError::none);
  ASSERT_EQ(s.put(glyph(0xE001, 1000, 100)), GlyphError::none);
  ASSERT_EQ(s.put(glyph(0xE002)), GlyphError::none);
  EXPECT_EQ(s.bytes(), 2 * small + big);

  // A new code point: refused, nothing changed, the caller keeps its glyph.
  RegisteredGlyph extra = glyph(0xE003);
  EXPECT_EQ(s.put(std::move(extra)), GlyphError::OutOfMemory);
  // Reading `extra` after std::move is intended: put takes a reference and moves from it only once
  // the glyph is accepted.
  EXPECT_EQ(extra.outline.points.size(), 1u);
  EXPECT_EQ(order(s), (Cps{0xE000, 0xE001, 0xE002}));

  // A replacement into the room its old glyph frees goes last, as any registration.
  ASSERT_EQ(s.put(glyph(0xE000, 7)), GlyphError::none);
  EXPECT_EQ(order(s), (Cps{0xE001, 0xE002, 0xE000}));
  EXPECT_EQ(s.get(0xE000)->upm, 7u);
  // A smaller replacement frees room; a larger one that does not fit is refused.
  ASSERT_EQ(s.put(glyph(0xE001)), GlyphError::none);
  // The other two glyphs take 2 * small, which leaves `big` for this one, but 200 points cost more
  // than the 100 that `big` was measured with.
  EXPECT_EQ(s.put(glyph(0xE002, 1000, 200)), GlyphError::OutOfMemory);
  EXPECT_EQ(order(s), (Cps{0xE002, 0xE000, 0xE001}));
  EXPECT_EQ(s.bytes(), 3 * small);
}

TEST(GlyphStore, AgreesWithAPlainListOverRandomPutsAndRemoves) {
  // A fixed seed, so a failing run can be repeated.
  std::mt19937 rng(3);
  GlyphStore s;
  std::vector<std::pair<uint32_t, uint32_t>> ref;  // code point, upm
  for (int step = 0; step < 3000; ++step) {
    const uint32_t cp = 0xE000 + rng() % 200;
    const auto it = std::find_if(ref.begin(), ref.end(), [&](auto& e) { return e.first == cp; });
    // Both operations take the old entry out first; a put then adds the new one at the end.
    if (it != ref.end()) ref.erase(it);
    if (rng() % 3 != 0) {
      const uint32_t upm = 1 + rng() % 5000;
      ASSERT_EQ(s.put(glyph(cp, upm)), GlyphError::none);
      ref.emplace_back(cp, upm);
    } else {
      s.remove(cp);
    }
    if (step % 100 == 0) {
      ASSERT_EQ(s.size(), ref.size());
      for (size_t i = 0; i < ref.size(); ++i) {
        EXPECT_EQ(s.glyphs()[i].codepoint, ref[i].first);
        ASSERT_NE(s.get(ref[i].first), nullptr);
        EXPECT_EQ(s.get(ref[i].first)->upm, ref[i].second);
      }
    }
  }
  // Goes over the whole range, so code points that must be absent are checked too.
  for (uint32_t cp = 0xE000; cp < 0xE000 + 200; ++cp)
    EXPECT_EQ(s.contains(cp),
              std::any_of(ref.begin(), ref.end(), [&](auto& e) { return e.first == cp; }));
}

}  // namespace
}  // namespace corvath
