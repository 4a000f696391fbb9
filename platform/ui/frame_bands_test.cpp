// A frame's bands as GTK's renderers get them, cairo nodes or texture nodes: the same node for a
// band whose pixels did not change, a new one for each band that did, and the nodes together
// drawing the frame exactly.
#include "platform/ui/frame_bands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

// Premultiplied pixels, some translucent: a band drawn twice, or blended over another, would show.
std::vector<uint8_t> randomFrame(uint32_t width, uint32_t height, std::mt19937& random) {
  std::vector<uint8_t> bgra(size_t{width} * height * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    const uint8_t alpha = (random() % 3 == 0) ? static_cast<uint8_t>(random() % 256) : 255;
    for (size_t c = 0; c < 3; ++c) bgra[i + c] = static_cast<uint8_t>(random() % (alpha + 1u));
    bgra[i + 3] = alpha;
  }
  return bgra;
}

// The nodes drawn as GTK's cairo renderer draws them, onto a clear surface of the frame's pixels
// whose scale is the widget's.
std::vector<uint8_t> drawBack(const std::vector<GskRenderNode*>& nodes, uint32_t width, uint32_t height, int scale) {
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  cairo_surface_set_device_scale(target, scale, scale);
  cairo_t* cr = cairo_create(target);
  for (GskRenderNode* node : nodes) {
    EXPECT_NE(node, nullptr);
    if (node) gsk_render_node_draw(node, cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target);
  std::vector<uint8_t> drawn(size_t{width} * height * 4);
  const int stride = cairo_image_surface_get_stride(target);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(&drawn[size_t{y} * width * 4], cairo_image_surface_get_data(target) + size_t(stride) * y, width * 4);
  cairo_surface_destroy(target);
  return drawn;
}

// The first row whose pixels differ, or -1.
int firstRowDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return int(i / (size_t{width} * 4));
  return a.size() == b.size() ? -1 : 0;
}

// Holds a band's nodes for the comparison with the next ones, so that a node let go meanwhile
// cannot come back at the same address.
struct HeldNodes {
  std::vector<GskRenderNode*> nodes;
  explicit HeldNodes(const FrameBands& bands) : nodes(bands.nodes()) {
    for (GskRenderNode* n : nodes) gsk_render_node_ref(n);
  }
  ~HeldNodes() {
    for (GskRenderNode* n : nodes) gsk_render_node_unref(n);
  }
};

TEST(FrameBands, OnlyBandsWhosePixelsChangedAreMadeAgainAndTheBandsDrawTheWholeFrame) {
  // Three whole bands and a last one of five rows.
  constexpr uint32_t kWidth = 37, kHeight = 3 * kBandRows + 5;
  struct Step {
    const char* what;
    std::vector<uint32_t> rows_changed;
    std::vector<size_t> bands_new;
  } steps[] = {
      {"nothing", {}, {}},
      {"a row inside a band", {40}, {1}},
      {"the rows either side of a band's edge", {kBandRows - 1, kBandRows}, {0, 1}},
      {"the last row, in the short last band", {kHeight - 1}, {3}},
      {"the first and the last pixel rows", {0, kHeight - 1}, {0, 3}},
  };
  for (auto [kind, scale] : {std::pair{BandNode::cairo, 1}, {BandNode::cairo, 2}, {BandNode::texture, 1},
                             {BandNode::texture, 2}}) {
    SCOPED_TRACE(std::string(kind == BandNode::cairo ? "cairo" : "texture") + " nodes, scale " + std::to_string(scale));
    std::mt19937 random(7);
    std::vector<uint8_t> pixels = randomFrame(kWidth, kHeight, random);
    std::shared_ptr<const BandedFrame> frame = BandedFrame::split(pixels.data(), kWidth, kHeight, nullptr);
    FrameBands bands;
    bands.show(frame, scale, kind);
    ASSERT_EQ(bands.nodes().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      // Where GTK places each band: in logical pixels, the frame's own over the scale.
      graphene_rect_t bounds;
      gsk_render_node_get_bounds(bands.nodes()[i], &bounds);
      EXPECT_FLOAT_EQ(bounds.origin.y * float(scale), float(i * kBandRows)) << "band " << i;
      EXPECT_FLOAT_EQ(bounds.size.width * float(scale), float(kWidth)) << "band " << i;
      EXPECT_FLOAT_EQ(bounds.size.height * float(scale), float(i < 3 ? kBandRows : 5)) << "band " << i;
    }
    EXPECT_EQ(firstRowDiffering(drawBack(bands.nodes(), kWidth, kHeight, scale), pixels, kWidth), -1);

    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      // Each pixel of a changed row gets another value: a band that kept its node would show.
      for (uint32_t row : step.rows_changed)
        for (size_t i = size_t{row} * kWidth * 4; i < size_t{row + 1} * kWidth * 4; i += 4) {
          pixels[i + 3] = 255;
          pixels[i] = static_cast<uint8_t>(pixels[i] + 1 + random() % 254);
        }
      HeldNodes before(bands);
      const std::vector<uint8_t> shownBefore = drawBack(before.nodes, kWidth, kHeight, scale);
      frame = BandedFrame::split(pixels.data(), kWidth, kHeight, frame.get());
      bands.show(frame, scale, kind);
      // GTK may still draw the nodes it was given before: their pixels go with them, not with
      // the frame.
      EXPECT_EQ(firstRowDiffering(drawBack(before.nodes, kWidth, kHeight, scale), shownBefore, kWidth), -1);
      ASSERT_EQ(bands.nodes().size(), 4u);
      for (size_t i = 0; i < 4; ++i) {
        const bool made = std::find(step.bands_new.begin(), step.bands_new.end(), i) != step.bands_new.end();
        EXPECT_EQ(bands.nodes()[i] != before.nodes[i], made) << "band " << i;
      }
      EXPECT_EQ(firstRowDiffering(drawBack(bands.nodes(), kWidth, kHeight, scale), pixels, kWidth), -1);
    }

    // The same pixels at another scale lie elsewhere: every band is made again.
    {
      HeldNodes before(bands);
      bands.show(frame, scale == 1 ? 2 : 1, kind);
      for (size_t i = 0; i < 4; ++i) EXPECT_NE(bands.nodes()[i], before.nodes[i]) << "band " << i;
    }
    bands.show(frame, scale, kind);

    // The same pixels as the other kind of node: every band is made again, as that kind.
    {
      HeldNodes before(bands);
      const BandNode other = kind == BandNode::cairo ? BandNode::texture : BandNode::cairo;
      bands.show(frame, scale, other);
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_NE(bands.nodes()[i], before.nodes[i]) << "band " << i;
        EXPECT_EQ(gsk_render_node_get_node_type(bands.nodes()[i]),
                  other == BandNode::cairo ? GSK_CAIRO_NODE : GSK_TEXTURE_NODE)
            << "band " << i;
      }
      EXPECT_EQ(firstRowDiffering(drawBack(bands.nodes(), kWidth, kHeight, scale), pixels, kWidth), -1);
    }
    bands.show(frame, scale, kind);

    // A frame of another size: every band is new, even those whose rows are the same bytes.
    {
      HeldNodes before(bands);
      constexpr uint32_t kShorter = 2 * kBandRows;
      std::vector<uint8_t> top(pixels.begin(), pixels.begin() + size_t{kWidth} * kShorter * 4);
      frame = BandedFrame::split(top.data(), kWidth, kShorter, frame.get());
      bands.show(frame, scale, kind);
      ASSERT_EQ(bands.nodes().size(), 2u);
      for (size_t i = 0; i < 2; ++i) EXPECT_NE(bands.nodes()[i], before.nodes[i]) << "band " << i;
      EXPECT_EQ(firstRowDiffering(drawBack(bands.nodes(), kWidth, kShorter, scale), top, kWidth), -1);
    }
  }
}

}  // namespace
}  // namespace platform::ui
