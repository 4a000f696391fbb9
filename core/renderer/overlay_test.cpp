#include "core/renderer/overlay.h"

#include <gtest/gtest.h>

#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::renderer {
namespace {

struct OverlayHarness {
  OverlayHarness() {
    Terminal::Options o;
    o.cols = 12;
    o.rows = 4;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
  }
  void snapshot(std::string_view bytes) {
    stream.nextSlice(bytes);
    ASSERT_EQ(state.update(terminal), RenderState::Error::none);
    state.applyPendingRanges();
  }
  // The pixel at the centre of a cell, straight alpha.
  std::array<uint8_t, 4> at(uint32_t col, uint32_t row) const {
    const uint32_t x = col * 10 + 5, y = row * 20 + 10;
    const uint8_t* p = &overlay.pixels()[(size_t{y} * overlay.width() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  RenderState state;
  Overlay overlay;
};

TEST(Overlay, HyperlinkRunsAreBoxedInStraightRgba) {
  OverlayHarness h;
  h.snapshot("\x1b]8;;http://a\x1b\\ab\x1b]8;;\x1b\\ c\x1b]8;;http://b\x1b\\de\x1b]8;;\x1b\\");
  const OverlayFeature f[] = {OverlayFeature::hyperlinks};
  h.overlay.rebuild(f, h.state, 10, 20, 120, 80);
  ASSERT_TRUE(h.overlay.present());
  // Inside a box: the hyperlink colour at the fill alpha, not premultiplied (a few steps lost
  // to the premultiplied drawing's truncation).
  const auto inside = h.at(0, 0);
  EXPECT_EQ(inside[3], 96);
  EXPECT_NEAR(inside[0], 255, 4);
  EXPECT_NEAR(inside[1], 180, 4);
  EXPECT_NEAR(inside[2], 180, 4);
  EXPECT_EQ(h.at(2, 0)[3], 0);  // the plain space between the two links
  EXPECT_EQ(h.at(4, 0)[3], 96);
  EXPECT_EQ(h.at(0, 1)[3], 0);

  // No feature: the surface goes.
  h.overlay.rebuild({}, h.state, 10, 20, 120, 80);
  EXPECT_FALSE(h.overlay.present());
  EXPECT_TRUE(h.overlay.pixels().empty());
}

TEST(Overlay, PromptBarSpansThePromptsRows) {
  OverlayHarness h;
  // A prompt (kind 1) continued on two rows (kind 2), then the input and output.
  h.snapshot("\x1b]133;A\x07$ a\r\n\x1b]133;A;k=s\x07> b\r\n\x1b]133;A;k=s\x07> c\x1b]133;B\x07x");
  const OverlayFeature f[] = {OverlayFeature::semantic_prompts};
  h.overlay.rebuild(f, h.state, 10, 20, 120, 80);
  ASSERT_TRUE(h.overlay.present());
  // The bar: 5 pixels wide at the left of rows 0 to 2.
  for (uint32_t row = 0; row < 3; ++row) {
    const uint8_t* p = &h.overlay.pixels()[(size_t{row * 20 + 10} * h.overlay.width() + 2) * 4];
    EXPECT_GT(p[3], 0) << row;
  }
  const uint8_t* below = &h.overlay.pixels()[(size_t{3 * 20 + 10} * h.overlay.width() + 2) * 4];
  EXPECT_EQ(below[3], 0);
}

TEST(Overlay, RectanglesPastThirtyOneBitsOverflow) {
  raster::RasterSurface s;
  ASSERT_EQ(raster::RasterSurface::init(raster::Pixel::rgba(0, 0, 0, 0), 4, 4, s), raster::Error::None);
  EXPECT_EQ(drawOverlayRect(s, 1u << 20, 10, 1u << 12, 0, 1, {}), std::optional<std::string_view>("Overflow"));
  EXPECT_EQ(drawOverlayRect(s, 2, 2, 0, 0, 1, {}), std::nullopt);
}

}  // namespace
}  // namespace corvath::renderer
