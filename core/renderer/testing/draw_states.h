#pragma once
// For tests with draw states over the fixture's device: an atlas source without glyphs, a small
// grid that shows which way up it is drawn, and a going and a next renderer's draw states over
// the one device.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/renderer/frame_draw.h"
#include "core/renderer/warm_draw.h"

namespace corvath::renderer::testing {

// Atlases of one empty pixel each, for frames without text.
class NoAtlas : public AtlasSource {
 public:
  void withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) override {
    fn(AtlasView{gray_.data(), 1, AtlasFormat::grayscale, 1}, AtlasView{color_.data(), 1, AtlasFormat::bgra, 1});
  }

 private:
  std::vector<uint8_t> gray_ = std::vector<uint8_t>(1, 0);
  std::vector<uint8_t> color_ = std::vector<uint8_t>(4, 0);
};

// Draws into `view` with glyphs from `atlas`: a grid of `side` × `side` cells of `cell` × `cell`
// pixels in the top-left corner, every cell without a background of its own.
inline void useSquareGrid(DrawState& s, platform::gpu::Presenter& view, AtlasSource& atlas, uint16_t side,
                          float cell) {
  s.metal.layer = &view;
  s.metal.font_grid = &atlas;
  s.columns = s.rows = side;
  s.cell_width = s.cell_height = cell;
  s.uniforms.cell_size[0] = s.uniforms.cell_size[1] = cell;
  s.uniforms.grid_size[0] = s.uniforms.grid_size[1] = side;
  s.cells_bg.assign(size_t{side} * side, CellBg{});
}

// What a grid of `useGreenBottomRowGrid` stores in its bottom row's cells.
inline constexpr std::array<uint8_t, 4> kGreenRow = {0, 0xff, 0, 0xff};

// Draws with `device` into `view`: a grid of three by three cells of 2 × 2 pixels in the
// top-left corner whose bottom row is green (`kGreenRow`), so that a picture shows which way up
// it is; the background is the test's to set.
inline void useGreenBottomRowGrid(DrawState& s, Device device, platform::gpu::Presenter& view, AtlasSource& atlas) {
  s.metal.device = std::move(device);
  useSquareGrid(s, view, atlas, 3, 2);
  for (size_t i = 6; i < 9; ++i) s.cells_bg[i] = CellBg{{kGreenRow[0], kGreenRow[1], kGreenRow[2], kGreenRow[3]}};
  s.ready = true;
}

// Gives the device back to the fixture from whichever holds it (a warm draw goes to `next`
// first), with everything made in it released.
inline void returnDevice(Device& device, std::unique_ptr<WarmDraw>& warm, DrawState& first, DrawState& next) {
  if (warm) adoptWarmDraw(next, std::move(*warm));
  warm.reset();
  for (DrawState* s : {&first, &next}) {
    if (!s->metal.device.context) continue;
    s->ready = false;
    releaseFrames(*s);
    device = std::move(s->metal.device);
  }
}

}  // namespace corvath::renderer::testing
