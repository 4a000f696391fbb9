#include "core/renderer/kitty_images.h"

#include <gtest/gtest.h>

#include <string>

#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::renderer {
namespace {

// A 10 x 4 terminal of 10 x 20 pixel cells fed kitty graphics commands.
struct ImagesHarness {
  ImagesHarness() {
    Terminal::Options o;
    o.cols = 10;
    o.rows = 4;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    Terminal::ResizeRequest r;
    r.cols = 10;
    r.rows = 4;
    r.cell_size = Terminal::ResizeRequest::CellSize{10, 20};
    EXPECT_EQ(terminal.resize(r), Terminal::ResizeError::none);
  }
  ~ImagesHarness() { state.deinit(); }
  void feed(const std::string& bytes) { stream.nextSlice(bytes); }
  // A 2 x 1 RGB image.
  void transmit(uint32_t id, const char* pixels = "AQIDBAUG") {
    feed("\x1b_Ga=t,q=2,i=" + std::to_string(id) + ",s=2,v=1,f=24;" + pixels + "\x1b\\");
  }
  void place(uint32_t id, int row, int col, const std::string& extra) {
    feed("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H\x1b_Ga=p,q=2,C=1,i=" +
         std::to_string(id) + extra + "\x1b\\");
  }
  bool prepare(uint32_t max_texture = 4096) {
    EXPECT_EQ(state.update(terminal), RenderState::Error::none);
    return images.prepare(terminal, state, max_texture);
  }

  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  RenderState state;
  KittyImages images;
};

TEST(KittyImages, PlacementsInLayersAndOneCopyPerImage) {
  ImagesHarness h;
  h.transmit(1);
  h.transmit(2);
  h.place(1, 0, 0, ",z=5,c=2,r=1");
  h.place(2, 1, 3, ",z=-1");
  h.place(1, 2, 1, ",z=-1073741825,X=3,Y=4");
  h.place(2, 3, 5, ",z=-7");
  ASSERT_TRUE(h.prepare());
  const ImagePlacements& p = h.images.placements();
  ASSERT_EQ(p.kitty.size(), 4u);
  // Layer 0 first whatever its z; then z -7 before z -1 in layer 1; then layer 2.
  EXPECT_EQ(p.kitty[0].row, 2);
  EXPECT_EQ(p.kitty[0].column, 1);
  EXPECT_EQ(p.kitty[0].layer, 0);
  EXPECT_EQ(p.kitty[0].offset_x, 3u);
  EXPECT_EQ(p.kitty[0].offset_y, 4u);
  EXPECT_EQ(p.kitty[1].z, -7);
  EXPECT_EQ(p.kitty[2].z, -1);
  EXPECT_EQ(p.kitty[2].key.id, 2u);
  EXPECT_EQ(p.kitty[2].column, 3);
  EXPECT_EQ(p.kitty[2].row, 1);
  // Natural size, and a placement stretched over two cells.
  EXPECT_EQ(p.kitty[2].dest_width, 2u);
  EXPECT_EQ(p.kitty[2].dest_height, 1u);
  EXPECT_EQ(p.kitty[3].layer, 2);
  EXPECT_EQ(p.kitty[3].dest_width, 20u);
  EXPECT_EQ(p.kitty[3].dest_height, 20u);
  EXPECT_EQ(p.kitty[3].source_width, 2u);
  EXPECT_EQ(p.kitty[3].source_height, 1u);
  EXPECT_EQ(p.bg_end, 1u);
  EXPECT_EQ(p.text_end, 3u);
  // Two placements of one image share one copy of its pixels.
  ASSERT_EQ(h.images.uploads.size(), 2u);
  for (const auto& [id, px] : h.images.uploads) {
    EXPECT_EQ(px.width, 2u);
    EXPECT_EQ(px.layout, PixelLayout::rgb);
    EXPECT_EQ(px.data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  }
}

TEST(KittyImages, UnchangedDeletedAndRetransmittedImages) {
  ImagesHarness h;
  h.transmit(1);
  h.transmit(2);
  h.place(1, 0, 0, "");
  h.place(2, 1, 0, "");
  ASSERT_TRUE(h.prepare());
  h.images.uploads.clear();
  // Nothing changed: the list is kept and nothing is copied again.
  EXPECT_FALSE(h.prepare());
  EXPECT_TRUE(h.images.uploads.empty());
  EXPECT_EQ(h.images.placements().kitty.size(), 2u);

  // A deleted image is no longer drawn and its copy may be freed.
  h.feed("\x1b_Ga=d,q=2,d=I,i=2\x1b\\");
  ASSERT_TRUE(h.prepare());
  ASSERT_EQ(h.images.placements().kitty.size(), 1u);
  EXPECT_EQ(h.images.placements().kitty[0].key.id, 1u);
  EXPECT_EQ(h.images.unloads, std::vector<uint32_t>{2});
  EXPECT_TRUE(h.images.uploads.empty());
  h.images.unloads.clear();

  // New pixels under the same id replace the copy.
  h.transmit(1, "BwgJCgsM");
  h.place(1, 0, 0, "");
  ASSERT_TRUE(h.prepare());
  ASSERT_EQ(h.images.uploads.size(), 1u);
  EXPECT_EQ(h.images.uploads[0].first, 1u);
  EXPECT_EQ(h.images.uploads[0].second.data, (std::vector<uint8_t>{7, 8, 9, 10, 11, 12}));
}

TEST(KittyImages, ImageLargerThanATextureIsNotDrawn) {
  ImagesHarness h;
  h.transmit(1);
  h.place(1, 0, 0, "");
  ASSERT_TRUE(h.prepare(1));
  EXPECT_TRUE(h.images.placements().kitty.empty());
  EXPECT_TRUE(h.images.uploads.empty());
  // It stays left out, without being copied again, until its pixels change.
  h.place(1, 1, 0, "");
  ASSERT_TRUE(h.prepare(1));
  EXPECT_TRUE(h.images.placements().kitty.empty());
  EXPECT_TRUE(h.images.uploads.empty());
}

}  // namespace
}  // namespace corvath::renderer

namespace corvath::renderer {
namespace {

TEST(KittyImages, AnimationAdvancesSkipsAndStops) {
  ImageStorage storage;
  Image& img = storage.images[1];
  img.id = 1;
  img.width = img.height = 1;
  img.data = {1, 1, 1, 255};
  // Root 50 ms, frame 1 100 ms, frame 2 never shown on its own (gap 0).
  img.frames = {{{2, 2, 2, 255}, 0, 100}, {{3, 3, 3, 255}, 0, 0}};
  img.animation.emplace();
  img.animation->root_gap = 50;
  img.animation->state = ImageAnimationState::running;
  storage.markChanged();

  KittyImages k;
  const auto t0 = std::chrono::steady_clock::now();
  const auto at = [&](int ms) { return k.animate(storage, t0 + std::chrono::milliseconds(ms)); };
  EXPECT_EQ(at(0), std::optional<uint64_t>(50));
  EXPECT_EQ(img.animation->current, 0u);
  const uint64_t before = img.image_generation;
  EXPECT_EQ(at(60), std::optional<uint64_t>(160));
  EXPECT_EQ(img.animation->current, 1u);
  EXPECT_NE(img.image_generation, before);  // the new frame is copied again
  EXPECT_EQ(at(100), std::optional<uint64_t>(160));  // not yet due
  // Frame 2 has no time of its own: back to the root, one loop done.
  EXPECT_EQ(at(170), std::optional<uint64_t>(220));
  EXPECT_EQ(img.animation->current, 0u);
  EXPECT_EQ(img.animation->loops_done, 1u);

  // With a limit of two loops, the next wrap stops on the last frame and nothing is due.
  img.animation->loop_count = 2;
  EXPECT_EQ(at(230), std::optional<uint64_t>(330));
  EXPECT_EQ(at(340), std::nullopt);
  EXPECT_EQ(img.animation->current, 2u);
  EXPECT_EQ(storage.animation_generation, storage.generation);
  // Settled: later calls do nothing until the storage changes.
  EXPECT_EQ(at(1000), std::nullopt);

  // An image still loading holds its last frame at the end of a pass.
  img.animation->loop_count = 0;
  img.animation->loops_done = 0;
  img.animation->current = 1;
  img.animation->restartTiming();
  img.animation->state = ImageAnimationState::loading;
  storage.markChanged();
  EXPECT_EQ(at(2000), std::optional<uint64_t>(2100));
  EXPECT_EQ(at(2100), std::nullopt);
  EXPECT_EQ(img.animation->current, 2u);
  EXPECT_EQ(img.animation->loops_done, 0u);
}

}  // namespace
}  // namespace corvath::renderer
