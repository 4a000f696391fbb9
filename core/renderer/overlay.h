#pragma once
// The diagnostic overlay drawn over the terminal: a tinted box around every run of hyperlink
// cells, and for semantic prompts a bar at the left of each prompt and a tint over cells by
// their semantic content. Drawn with the 2-D rasteriser into an rgba surface and handed over as
// straight-alpha RGBA, as the image pipeline expects.
//
// Threads: the renderer thread, after the terminal mutex is released; reads only the snapshot.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/raster/surface.h"
#include "core/terminal/render/render_state.h"

namespace corvath::renderer {

enum class OverlayFeature : uint8_t { hyperlinks = 0, semantic_prompts = 1 };

class Overlay {
 public:
  // The largest side the overlay surface is made with: larger views keep no overlay.
  static constexpr uint32_t kMaxSide = 16384;

  // Frees the surface without features; otherwise clears or remakes it for the size and draws
  // the features in order. Failures are logged; a failed mark is skipped.
  void rebuild(std::span<const OverlayFeature> features, const RenderState& state, uint32_t cell_width,
               uint32_t cell_height, uint32_t width, uint32_t height);

  bool present() const { return surface_.width() > 0; }
  uint32_t width() const { return static_cast<uint32_t>(surface_.width()); }
  uint32_t height() const { return static_cast<uint32_t>(surface_.height()); }
  // Straight-alpha R, G, B, A bytes, rows top first; empty without a surface.
  std::span<const uint8_t> pixels() const { return straight_; }

 private:
  raster::RasterSurface surface_;
  uint32_t cell_width_ = 0, cell_height_ = 0;
  std::vector<uint8_t> straight_;
};

struct OverlayColor {
  uint8_t r = 0, g = 0, b = 0;
};

// Fills (alpha 96) and strokes (alpha 200, width 1) one cell-aligned rectangle one row high.
// The error's name, or none: "Overflow" when a coordinate passes 31 bits.
std::optional<std::string_view> drawOverlayRect(raster::RasterSurface& surface, uint32_t cell_width,
                                                uint32_t cell_height, uint32_t column, uint32_t row,
                                                uint32_t width, OverlayColor color);

}  // namespace corvath::renderer
