/*
 * Checks the packing, copying and growth of an atlas through exact coordinates, node lists and
 * counters. The tests share two helpers that expect success, and call the atlas directly where a
 * refusal is the expected answer. Most expectations follow from the one-pixel border: a side of
 * 512 leaves 510 usable columns and rows, starting at 1.
 */
#include "core/font/atlas.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvath::font {
namespace {

Atlas makeAtlas(uint32_t size, AtlasFormat f = AtlasFormat::grayscale) {
  Atlas a;
  EXPECT_EQ(Atlas::init(size, f, a), Error::None);
  return a;
}

AtlasRegion reserve(Atlas& a, uint32_t w, uint32_t h) {
  AtlasRegion r;
  EXPECT_EQ(a.reserve(w, h, r), Error::None);
  return r;
}

TEST(Atlas, NewAtlasIsClearedWithOneFreeNode) {
  Atlas a = makeAtlas(512);
  // The single count comes from the `clear` inside `init`.
  EXPECT_EQ(a.modified(), 1u);
  EXPECT_EQ(a.resized(), 0u);
  EXPECT_EQ(std::vector<AtlasNode>(a.nodes().begin(), a.nodes().end()), (std::vector<AtlasNode>{{1, 1, 510}}));
  EXPECT_EQ(a.data().size(), 512u * 512u);
  Atlas c = makeAtlas(512, AtlasFormat::bgra);
  EXPECT_EQ(c.data().size(), 512u * 512u * 4u);
}

TEST(Atlas, ReservationsPackLeftToRightAndMergeEqualHeights) {
  Atlas a = makeAtlas(512);
  EXPECT_EQ(reserve(a, 10, 20), (AtlasRegion{1, 1, 10, 20}));
  EXPECT_EQ(std::vector<AtlasNode>(a.nodes().begin(), a.nodes().end()),
            (std::vector<AtlasNode>{{1, 21, 10}, {11, 1, 500}}));
  // Node 0 would give the bottom 41 and node 1 gives 21, so the second rectangle goes beside the
  // first. Both then end at y 21 and their nodes merge into one of width 20.
  EXPECT_EQ(reserve(a, 10, 20), (AtlasRegion{11, 1, 10, 20}));
  EXPECT_EQ(std::vector<AtlasNode>(a.nodes().begin(), a.nodes().end()),
            (std::vector<AtlasNode>{{1, 21, 20}, {21, 1, 490}}));
  // Reservations change no pixel and no counter.
  EXPECT_EQ(a.modified(), 1u);
}

TEST(Atlas, LimitsAndEmptyReservations) {
  Atlas a = makeAtlas(512);
  AtlasRegion r;
  // 1 + 511 is 512, past the limit of 511; the 510 reserved below lands exactly on it.
  EXPECT_EQ(a.reserve(511, 1, r), Error::AtlasFull);
  EXPECT_EQ(a.reserve(1, 511, r), Error::AtlasFull);
  EXPECT_EQ(reserve(a, 510, 510), (AtlasRegion{1, 1, 510, 510}));
  // The only node now sits at y 511, so even one more row is too many.
  EXPECT_EQ(a.reserve(1, 1, r), Error::AtlasFull);

  Atlas b = makeAtlas(512);
  EXPECT_EQ(reserve(b, 0, 0), (AtlasRegion{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<AtlasNode>(b.nodes().begin(), b.nodes().end()), (std::vector<AtlasNode>{{1, 1, 510}}));
  EXPECT_EQ(b.modified(), 1u);
}

TEST(Atlas, EqualBottomsPreferTheNarrowerNodeThenTheEarlierOne) {
  // Skyline {1, 6, 30}, {31, 11, 10}, {41, 6, 22}: both outer nodes give the bottom 11.
  Atlas a = makeAtlas(64);
  reserve(a, 30, 5);
  reserve(a, 10, 10);
  reserve(a, 22, 5);
  EXPECT_EQ(std::vector<AtlasNode>(a.nodes().begin(), a.nodes().end()),
            (std::vector<AtlasNode>{{1, 6, 30}, {31, 11, 10}, {41, 6, 22}}));
  // The outer nodes tie at 11, and width 22 beats width 30.
  EXPECT_EQ(reserve(a, 5, 5), (AtlasRegion{41, 6, 5, 5}));

  // Skyline {1, 6, 20}, {21, 11, 22}, {43, 6, 20}: equal widths, the earlier node.
  Atlas b = makeAtlas(64);
  reserve(b, 20, 5);
  reserve(b, 10, 10);
  // This lands beside the previous rectangle at the same bottom, which makes the merged node {21,
  // 11, 22}.
  reserve(b, 12, 10);
  reserve(b, 20, 5);
  EXPECT_EQ(std::vector<AtlasNode>(b.nodes().begin(), b.nodes().end()),
            (std::vector<AtlasNode>{{1, 6, 20}, {21, 11, 22}, {43, 6, 20}}));
  EXPECT_EQ(reserve(b, 5, 5), (AtlasRegion{1, 6, 5, 5}));
}

TEST(Atlas, SetCopiesRowsIntoTheRegion) {
  Atlas a = makeAtlas(16, AtlasFormat::bgra);
  AtlasRegion r = reserve(a, 2, 2);
  std::vector<uint8_t> px(16);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i + 1);
  a.set(r, px);
  EXPECT_EQ(a.modified(), 2u);
  EXPECT_EQ(a.data()[(1 * 16 + 1) * 4], 1);
  // The sixteenth source byte is the last channel of the region's lower right pixel, at column 2,
  // row 2.
  EXPECT_EQ(a.data()[(2 * 16 + 2) * 4 + 3], 16);
  // From a larger 4x4 source, the rectangle at (1, 2).
  std::vector<uint8_t> big(4 * 4 * 4);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(100 + i);
  AtlasRegion r2 = reserve(a, 2, 2);
  a.setFromLarger(r2, big, 4, 1, 2);
  // Pixel (1, 2) of a source 4 wide starts at byte 36, so the expected value is 136.
  EXPECT_EQ(a.data()[(size_t{r2.y} * 16 + r2.x) * 4], uint8_t(100 + (2 * 4 + 1) * 4));
  EXPECT_EQ(a.data()[(size_t{r2.y + 1} * 16 + r2.x + 1) * 4], uint8_t(100 + (3 * 4 + 2) * 4));
}

TEST(Atlas, GrowKeepsPixelsAndFreesTheNewArea) {
  Atlas a = makeAtlas(512);
  // Filling the whole usable area means that later space can only come from growth.
  AtlasRegion r = reserve(a, 510, 510);
  std::vector<uint8_t> px(510 * 510);
  // Values repeat every 256 bytes, but rows are 510 long, so neighbouring rows differ and a row
  // copied to the wrong place shows up.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + 3);
  a.set(r, px);
  const uint64_t modified = a.modified();
  const std::vector<uint8_t> before(a.data().begin(), a.data().end());

  // Growing to the current size succeeds without touching a counter.
  EXPECT_EQ(a.grow(512), Error::None);
  EXPECT_EQ(a.modified(), modified);
  EXPECT_EQ(a.resized(), 0u);

  ASSERT_EQ(a.grow(1024), Error::None);
  EXPECT_EQ(a.size(), 1024u);
  EXPECT_EQ(a.modified(), modified + 2);
  EXPECT_EQ(a.resized(), 1u);
  for (uint32_t y = 1; y <= 510; ++y)
    for (uint32_t x = 0; x < 512; ++x)
      ASSERT_EQ(a.data()[size_t{y} * 1024 + x], before[size_t{y} * 512 + x]) << x << "," << y;
  EXPECT_EQ(a.nodes().back(), (AtlasNode{511, 1, 512}));
  // A full-height glyph now lands in the new area.
  EXPECT_EQ(reserve(a, 100, 500).x, 511u);
}

}  // namespace
}  // namespace corvath::font
