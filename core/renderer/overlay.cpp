/*
 * Draws translucent marks for hyperlink runs and semantic prompts onto a premultiplied raster
 * surface, then converts the result to straight alpha for the image pipeline. Overlay::rebuild
 * controls the sequence: it drops, clears or remakes the surface, draws each requested feature
 * from the render state, and finally refills straight_. Cell-aligned marks go through
 * drawOverlayRect, which turns cells into pixels and checks their range, while prompt bars call
 * fillAndStroke directly. The conversion must come last, because pixels() exposes straight_ and
 * not the surface.
 */
#include "core/renderer/overlay.h"

#include <algorithm>

#include "core/raster/context.h"
#include "core/support/log.h"

namespace corvath::renderer {

namespace {

constexpr OverlayColor kHyperlink{255, 180, 180};
constexpr OverlayColor kPrompt{64, 200, 255};
constexpr OverlayColor kContent{255, 200, 64};
constexpr uint8_t kFillAlpha = 96, kStrokeAlpha = 200;
constexpr uint64_t kMax31 = (uint64_t{1} << 31) - 1;

// Scales each channel by alpha with truncating division: kPrompt at alpha 96 becomes (24, 75, 96,
// 96).
raster::Pixel premultiplied(OverlayColor c, uint8_t a) {
  return raster::Pixel::rgba(static_cast<uint8_t>(c.r * a / 255), static_cast<uint8_t>(c.g * a / 255),
                             static_cast<uint8_t>(c.b * a / 255), a);
}

// Each step runs only if the ones before it succeeded, so the first error is the one returned. A
// stroke failure therefore leaves the fill already on the surface. The path is built once and
// serves both fill and stroke, and the context is released on every outcome.
std::optional<std::string_view> fillAndStroke(raster::RasterSurface& surface, double x, double y, double w, double h,
                                              OverlayColor color) {
  raster::Context ctx(surface);
  raster::Error e = ctx.path.moveTo(x, y);
  if (e == raster::Error::None) e = ctx.path.lineTo(x + w, y);
  if (e == raster::Error::None) e = ctx.path.lineTo(x + w, y + h);
  if (e == raster::Error::None) e = ctx.path.lineTo(x, y + h);
  if (e == raster::Error::None) e = ctx.path.close();
  if (e == raster::Error::None) {
    ctx.pattern = raster::Pattern::solid(premultiplied(color, kFillAlpha));
    e = ctx.fill();
  }
  if (e == raster::Error::None) {
    ctx.line_width = 1;
    ctx.pattern = raster::Pattern::solid(premultiplied(color, kStrokeAlpha));
    e = ctx.stroke();
  }
  ctx.deinit();
  if (e != raster::Error::None) return raster::errorName(e);
  return std::nullopt;
}

void logFailure(std::string_view scope, std::string_view text, std::string_view error) {
  log::warn(scope, text, log::Err{error});
}

}  // namespace

std::optional<std::string_view> drawOverlayRect(raster::RasterSurface& surface, uint32_t cell_width,
                                                uint32_t cell_height, uint32_t column, uint32_t row,
                                                uint32_t width, OverlayColor color) {
  // The products are formed in 64 bits so the range check sees their true value: column 70000 with
  // cells 40000 wide gives 2800000000, which is over kMax31 and is refused before anything is
  // drawn.
  const uint64_t x = uint64_t{column} * cell_width, y = uint64_t{row} * cell_height, w = uint64_t{width} * cell_width;
  if (x > kMax31 || y > kMax31 || w > kMax31) return "Overflow";
  return fillAndStroke(surface, double(x), double(y), double(w), double(cell_height), color);
}

void Overlay::rebuild(std::span<const OverlayFeature> features, const RenderState& state, uint32_t cell_width,
                      uint32_t cell_height, uint32_t width, uint32_t height) {
  // straight_ is emptied together with the surface so that pixels() does not go on returning the
  // previous image. The upper bound also keeps the later casts of width and height to int32_t in
  // range.
  if (features.empty() || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    surface_.deinit();
    straight_.clear();
    return;
  }
  const raster::Pixel clear = raster::Pixel::rgba(0, 0, 0, 0);
  // With unchanged dimensions the surface is kept and every row is painted transparent; otherwise
  // marks from the previous call would remain under the new ones.
  if (present() && this->width() == width && this->height() == height && cell_width_ == cell_width &&
      cell_height_ == cell_height) {
    for (int32_t y = 0; y < surface_.height(); ++y) surface_.paintStride(0, y, width, clear);
  } else {
    surface_.deinit();
    raster::RasterSurface fresh;
    // The new surface is built in a local and moved in only on success. On failure the old one has
    // already been released, so straight_ is cleared and no mark is drawn.
    if (raster::Error e = raster::RasterSurface::init(clear, static_cast<int32_t>(width), static_cast<int32_t>(height), fresh);
        e != raster::Error::None) {
      log::warn("generic_renderer", "error rebuilding overlay surface err=", log::Err{raster::errorName(e)});
      straight_.clear();
      return;
    }
    surface_ = std::move(fresh);
    cell_width_ = cell_width, cell_height_ = cell_height;
  }

  for (OverlayFeature f : features) {
    if (f == OverlayFeature::hyperlinks) {
      for (size_t y = 0; y < state.row_list.size(); ++y) {
        const auto& cells = state.row_list[y].cells;
        for (size_t x = 0; x < cells.size();) {
          if (!cells[x].raw.hyperlink()) {
            ++x;
            continue;
          }
          // The cell at x is known to be flagged, so end passes x and the loop advances. Only the
          // flag is compared, so touching links share one box: flagged cells 3 to 7 give end 8 and
          // a width of 5.
          size_t end = x;
          while (end < cells.size() && cells[end].raw.hyperlink()) ++end;
          if (auto e = drawOverlayRect(surface_, cell_width, cell_height, static_cast<uint32_t>(x),
                                       static_cast<uint32_t>(y), static_cast<uint32_t>(end - x), kHyperlink))
            logFailure("", "Error drawing hyperlink border: ", *e);
          x = end;
        }
      }
      continue;
    }
    // Prompt bars: a prompt row and the continuation rows after it.
    for (size_t y = 0; y < state.row_list.size();) {
      if (state.row_list[y].raw.semanticPrompt() == 0) {
        ++y;
        continue;
      }
      // Value 2 extends a bar and any other value ends it: rows 1, 2, 2, 0 give one bar three rows
      // high, and the scan resumes at the fourth row. A 2 with no prompt row before it starts a
      // bar of its own.
      size_t last = y;
      while (last + 1 < state.row_list.size() && state.row_list[last + 1].raw.semanticPrompt() == 2) ++last;
      // The bar is at most 5 pixels wide and never wider than a cell.
      const double bar = std::min<double>(cell_width, 5);
      if (auto e = fillAndStroke(surface_, 0, double(y) * cell_height, bar, double(last - y + 1) * cell_height, kPrompt))
        logFailure("renderer_overlay", "Error drawing semantic prompt bar: ", *e);
      y = last + 1;
    }
    // Content tints: runs of one non-zero content kind.
    for (size_t y = 0; y < state.row_list.size(); ++y) {
      const auto& cells = state.row_list[y].cells;
      for (size_t x = 0; x < cells.size();) {
        const uint8_t kind = cells[x].raw.semanticContent();
        // Runs of kind 0 are measured as well, but only to step over them. Kinds 0, 0, 1, 1, 2
        // give a kContent tint at column 2, two cells wide, and a kPrompt tint at column 4.
        size_t end = x + 1;
        while (end < cells.size() && cells[end].raw.semanticContent() == kind) ++end;
        if (kind != 0)
          if (auto e = drawOverlayRect(surface_, cell_width, cell_height, static_cast<uint32_t>(x),
                                       static_cast<uint32_t>(y), static_cast<uint32_t>(end - x),
                                       kind == 2 ? kPrompt : kContent))
            logFailure("renderer_overlay", "Error drawing semantic content highlight: ", *e);
        x = end;
      }
    }
  }

  // The image pipeline blends straight alpha.
  straight_.resize(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const raster::Rgba8 p = surface_.rgbaAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
      uint8_t* d = &straight_[(size_t{y} * width + x) * 4];
      // Undoes the premultiplication: at alpha 96, 75 becomes 199. Zero alpha yields 0 and avoids
      // dividing by zero. The clamp matters when a channel exceeds alpha: 97 over 96 gives 257,
      // which the cast would wrap to 1.
      const auto un = [&](uint8_t c) { return p.a ? static_cast<uint8_t>(std::min(255, c * 255 / p.a)) : uint8_t{0}; };
      d[0] = un(p.r), d[1] = un(p.g), d[2] = un(p.b), d[3] = p.a;
    }
}

}  // namespace corvath::renderer
