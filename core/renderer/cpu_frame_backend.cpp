/*
 * Draws terminal frames into plain memory, four bytes a pixel with blue first, and hands them to a
 * presenter. drawFrame is the driver: under the draw mutex it prepares the images, takes a surface
 * nobody is using, works out which rows differ from what that surface holds, and draws either
 * those rows or the whole frame. It then records the frame's number and damage, which later frames
 * need to bring older surfaces up to date. Presenting happens after the mutex is released. The
 * drawing functions share the pixel rule of span and premultiplied source-over blending.
 */
#include "core/renderer/cpu_frame_backend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/renderer/cpu_frame_images.h"
#include "core/renderer/projection.h"
#include "core/support/log.h"
#include "platform/oslog/key_trace.h"

namespace corvath::renderer {

namespace {

// Premultiplied colour, 0..1, as the shaders hold it.
struct Px {
  float r = 0, g = 0, b = 0, a = 0;
};

// 0..1 as the nearest of 255ths, halves rounded up (std::lround), without the library call: the
// fraction a truncation leaves of a value below 256 is exact.
uint8_t toByte(float v) {
  const float x = std::clamp(v, 0.0f, 1.0f) * 255.0f;
  // Written as a negated test so that NaN, which std::clamp lets through, also gives 0 instead of
  // reaching the cast to int, where it would be undefined.
  if (!(x > 0.0f)) return 0;
  // 0.5 becomes 127.5: the whole part is 127 and the fraction 0.5, so the result is 128.
  const int whole = static_cast<int>(x);
  return static_cast<uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// The sRGB encoding curve, linear light to stored value: a straight line near black and a power
// above it. Linear 0.5 gives about 0.735.
float encode1(float x) { return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

// What the colour text shader makes of a texel's channel (sampled through an sRGB view, encoded
// again unpremultiplied, premultiplied once more), by its alpha byte and channel byte, worked out
// once instead of three powers a texel; and for opaque texels the stored byte it leaves.
struct ColorTexels {
  // Indexed by alpha byte, then by channel byte. The values are premultiplied and in 0..1, ready
  // to go into a Px.
  std::array<std::array<float, 256>, 256> by_alpha{};
  std::array<uint8_t, 256> opaque{};
};

const ColorTexels& colorTexels() {
  // Built once, at the first use; the language makes other threads that arrive meanwhile wait. The
  // table takes over 256 KB, so it is made on the heap and not on a thread's stack.
  static const std::unique_ptr<const ColorTexels> table = [] {
    auto t = std::make_unique<ColorTexels>();
    const auto& decode = srgbDecodeTable();
    // Row 0 stays zero, since there is no alpha to divide by; drawGlyphs skips such texels before
    // it looks them up.
    for (int alpha = 1; alpha < 256; ++alpha) {
      const float a = static_cast<float>(alpha) / 255.0f;
      for (size_t c = 0; c < 256; ++c) t->by_alpha[static_cast<size_t>(alpha)][c] = encode1(decode[c] / a) * a;
    }
    for (size_t c = 0; c < 256; ++c) t->opaque[c] = toByte(t->by_alpha[255][c]);
    return t;
  }();
  return *table;
}

// The shaders' load_color under native blending: the bytes as they are, premultiplied.
Px loadColor(const uint8_t* v) {
  const float a = v[3] / 255.0f;
  return {v[0] / 255.0f * a, v[1] / 255.0f * a, v[2] / 255.0f * a, a};
}

// Like loadColor, but decoded to linear light, as luminance needs it. It serves only the minimum
// contrast test; colours that get drawn come from loadColor.
Px loadLinearColor(const uint8_t* v) {
  const auto& d = srgbDecodeTable();
  const float a = v[3] / 255.0f;
  return {d[v[0]] * a, d[v[1]] * a, d[v[2]] * a, a};
}

float luminance(const Px& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
// The order of the two luminances does not matter. The result runs from 1 for equal ones to 21 for
// white against black, 1.05 / 0.05.
float contrastRatio(float a, float b) { return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f); }

// Source over, premultiplied, into one stored pixel (blue first).
inline void blend(uint8_t* d, const Px& s) {
  // What the source leaves of the pixel, with the division that turns stored bytes into 0..1
  // folded in.
  const float k = (1.0f - s.a) / 255.0f;
  d[0] = toByte(s.b + d[0] * k);
  d[1] = toByte(s.g + d[1] * k);
  d[2] = toByte(s.r + d[2] * k);
  d[3] = toByte(s.a + d[3] * k);
}

// The pixels whose centres lie in [lo, hi), clipped to [0, limit): the rasteriser's fill rule.
std::pair<int64_t, int64_t> span(float lo, float hi, uint32_t limit) {
  // For 1.5 to 3.5 this gives pixels 1 and 2: the centre at 1.5 is in, the one at 3.5 is out.
  // Rectangles that share an edge therefore neither leave a gap nor draw a pixel twice.
  const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(lo - 0.5f)));
  const int64_t b = std::min<int64_t>(limit, static_cast<int64_t>(std::ceil(hi - 0.5f)));
  // An interval that is empty or wholly outside becomes an empty one, never one that runs
  // backwards.
  return {a, std::max(a, b)};
}

// Pixel rows [y0, y1) of the frame, those a draw may touch.
struct Clip {
  int64_t y0 = 0, y1 = 0;
};

void fillRect(std::vector<uint8_t>& out, uint32_t width, uint32_t height, float x0, float y0, float x1, float y1,
              const Px& c, bool replace, Clip clip) {
  const auto [xa, xb] = span(x0, x1, width);
  auto [ya, yb] = span(y0, y1, height);
  ya = std::max(ya, clip.y0), yb = std::min(yb, clip.y1);
  // Clipping may also leave ya above yb, and then the loop runs over no row.
  if (xa == xb || ya == yb) return;
  const uint8_t stored[4] = {toByte(c.b), toByte(c.g), toByte(c.r), toByte(c.a)};
  for (int64_t y = ya; y < yb; ++y) {
    uint8_t* row = out.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(xa)) * 4;
    for (int64_t x = xa; x < xb; ++x, row += 4) {
      // At full alpha blend would leave the same bytes, as nothing of the pixel is kept; copying
      // saves the arithmetic.
      if (replace) std::memcpy(row, stored, 4);
      else blend(row, c);
    }
  }
}

}  // namespace

// Tells whether the kept pixels can stand in for drawing the picture again. drawCpuFrame writes
// the compared fields when it keeps a background, except pixels_version, which prepareImages
// raises for new picture pixels so that drawn_version falls behind. A further input to the
// comparison has to be stored there too.
bool CpuBackground::matches(const DrawState& s, uint32_t width, uint32_t height) const {
  return valid && drawn_version == pixels_version && generation == s.bg_image_generation && backdrop == s.backdrop &&
         std::equal(std::begin(bg_color), std::end(bg_color), std::begin(s.uniforms.bg_color)) &&
         this->width == width && this->height == height;
}

namespace {

// The background without a picture, laid over the backdrop when there is one, on the clip's rows.
void fillBackground(const DrawState& s, uint32_t width, std::vector<uint8_t>& out, Clip clip) {
  const Px bg = loadColor(s.uniforms.bg_color);
  uint8_t stored[4] = {toByte(bg.b), toByte(bg.g), toByte(bg.r), toByte(bg.a)};
  if (s.backdrop) {
    const uint8_t under[3] = {s.backdrop->b, s.backdrop->g, s.backdrop->r};
    // Source over in bytes, where adding 127 rounds the division to the nearest. A channel of 50
    // at alpha 128 over a backdrop of 200 gives 50 + (200 * 127 + 127) / 255 = 150.
    for (size_t i = 0; i < 3; ++i)
      stored[i] = static_cast<uint8_t>(std::min(255, stored[i] + (under[i] * (255 - stored[3]) + 127) / 255));
    stored[3] = 255;
  }
  // Copying the four bytes into a word keeps their order on any machine and lets whole pixels be
  // filled at once.
  uint32_t word;
  std::memcpy(&word, stored, 4);
  auto* p = reinterpret_cast<uint32_t*>(out.data());
  // Overwrites without blending, which also clears what an earlier frame left in these rows. The
  // buffer must already have its full size.
  std::fill(p + static_cast<size_t>(clip.y0) * width, p + static_cast<size_t>(clip.y1) * width, word);
}

// The cell backgrounds, as the GL pass's rectangles.
void drawCellBackgrounds(const DrawState& s, uint32_t width, uint32_t height, std::vector<uint8_t>& out, Clip clip) {
  const Uniforms& u = s.uniforms;
  const float left = u.grid_padding[3], top = u.grid_padding[0];
  const float cw = u.cell_size[0], ch = u.cell_size[1];
  CellBgRuns runs;
  buildCellBgRuns(s.cells_bg, u.grid_size[0], u.grid_size[1], u.padding_extend, &runs);
  // Opaque runs replace the pixels, so they go first: drawn later, one would wipe out any
  // translucent run it overlapped.
  for (const auto* list : {&runs.opaque, &runs.translucent}) {
    for (const CellBgRun& r : *list) {
      float x0 = r.x0 * cw, x1 = r.x1 * cw, y0 = r.y * ch, y1 = (r.y + r.rows) * ch;
      // Coordinates count from the grid's corner until the padding is added in the fillRect call.
      // Extending left to -left thus ends at 0, and extending right to the screen width less left
      // ends at the surface's edge.
      if (r.extend & kExtendLeft) x0 = -left;
      if (r.extend & kExtendRight) x1 = static_cast<float>(u.screen_size[0]) - left;
      if (r.extend & kExtendUp) y0 = -top;
      if (r.extend & kExtendDown) y1 = static_cast<float>(u.screen_size[1]) - top;
      fillRect(out, width, height, x0 + left, y0 + top, x1 + left, y1 + top, loadColor(r.color),
               list == &runs.opaque, clip);
    }
  }
}

// The glyphs, in list order, on the clip's rows.
void drawGlyphs(const DrawState& s, const AtlasView& grayscale, const AtlasView& color, uint32_t width,
                uint32_t height, std::vector<uint8_t>& out, Clip clip) {
  const Uniforms& u = s.uniforms;
  const float left = u.grid_padding[3], top = u.grid_padding[0];
  const float cw = u.cell_size[0], ch = u.cell_size[1];
  const Px surface_bg = loadLinearColor(u.bg_color);
  for (const std::vector<CellText>& list : s.text_lists) {
    for (const CellText& g : list) {
      // The bearing is measured up from the bottom of the cell. With row 2, cell height 20,
      // bearing 15 and top padding 4 the glyph starts at 40 + 20 - 15 + 4 = 49.
      const float gy = g.grid_pos[1] * ch + ch - g.bearings[1] + top;
      const auto [ya, yb] = span(gy, gy + static_cast<float>(g.glyph_size[1]), height);
      const int64_t ys = std::max(ya, clip.y0), ye = std::min(yb, clip.y1);
      if (ys >= ye) continue;
      // Text under the cursor takes the cursor's text colour; a wide cursor covers the next column
      // too. Glyphs flagged as the cursor itself keep their own colour.
      const bool on_cursor = (g.bools & kCellTextIsCursor) == 0 && g.grid_pos[1] == u.cursor_pos[1] &&
                             (g.grid_pos[0] == u.cursor_pos[0] ||
                              (u.cursor_wide && g.grid_pos[0] == u.cursor_pos[0] + 1));
      const uint8_t* fg = on_cursor ? u.cursor_color : g.color;
      static constexpr uint8_t kWhite[4] = {255, 255, 255, 255}, kBlack[4] = {0, 0, 0, 255};
      if (u.min_contrast > 1 && (g.bools & kCellTextNoMinContrast) == 0 && !on_cursor) {
        const size_t idx = size_t{g.grid_pos[1]} * u.grid_size[0] + g.grid_pos[0];
        // A position outside the background list counts as transparent, so the surface's
        // background alone decides the contrast.
        const Px cell = idx < s.cells_bg.size() ? loadLinearColor(s.cells_bg[idx].rgba) : Px{};
        const Px bg{cell.r + surface_bg.r * (1 - cell.a), cell.g + surface_bg.g * (1 - cell.a),
                    cell.b + surface_bg.b * (1 - cell.a), cell.a + surface_bg.a * (1 - cell.a)};
        const float lb = luminance(bg);
        // Falls back to white or black, whichever stands out more. On a background of luminance
        // 0.5 white reaches 1.05 / 0.55 = 1.9 and black 0.55 / 0.05 = 11, so black is taken.
        if (contrastRatio(luminance(loadLinearColor(fg)), lb) < u.min_contrast)
          fg = contrastRatio(1, lb) > contrastRatio(0, lb) ? kWhite : kBlack;
      }
      const AtlasView& atlas = g.atlas == 1 ? color : grayscale;
      if (!atlas.data || atlas.size == 0) continue;
      const float gx = g.grid_pos[0] * cw + g.bearings[0] + left;
      const auto [xa, xb] = span(gx, gx + static_cast<float>(g.glyph_size[0]), width);
      const Px draw = loadColor(fg);
      // The glyph's colour as premultiplied bytes, blue first, and its alpha.
      const uint32_t db = toByte(draw.b), dg = toByte(draw.g), dr = toByte(draw.r), da = toByte(draw.a);
      // The texel under the centre of the first visible pixel, one texel to a pixel. A glyph at gx
      // = -3 begins at pixel 0 and floor(0.5 + 3) = 3, so its first three columns are passed over.
      const int64_t tx0 = static_cast<int64_t>(g.glyph_pos[0]) + static_cast<int64_t>(std::floor(xa + 0.5f - gx));
      const int64_t ty0 = static_cast<int64_t>(g.glyph_pos[1]) + static_cast<int64_t>(std::floor(ya + 0.5f - gy));
      // Texels outside the atlas draw nothing.
      const int64_t xs = std::max<int64_t>(xa, xa - tx0), xe = std::min<int64_t>(xb, xa + (atlas.size - tx0));
      for (int64_t y = ys; y < ye; ++y) {
        // Counted from ya, the glyph's own first row, and not from the clipped ys, so a partial
        // redraw reads the same texels as a whole one.
        const int64_t ty = ty0 + (y - ya);
        if (ty < 0 || ty >= atlas.size || xs >= xe) continue;
        uint8_t* d = out.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(xs)) * 4;
        const size_t t0 = static_cast<size_t>(ty) * atlas.size + static_cast<size_t>(tx0 + (xs - xa));
        if (g.atlas == 1) {
          const ColorTexels& texels = colorTexels();
          for (int64_t x = xs; x < xe; ++x, d += 4) {
            // Stored blue first and premultiplied. An opaque texel covers the pixel whole.
            const uint8_t* p = atlas.data + (t0 + static_cast<size_t>(x - xs)) * 4;
            if (p[3] == 0) continue;
            if (p[3] == 255) {
              d[0] = texels.opaque[p[0]], d[1] = texels.opaque[p[1]], d[2] = texels.opaque[p[2]], d[3] = 255;
              continue;
            }
            const auto& by = texels.by_alpha[p[3]];
            // Px takes red first while the texel has blue first, hence the reversed indices.
            blend(d, {by[p[2]], by[p[1]], by[p[0]], p[3] / 255.0f});
          }
          continue;
        }
        // This atlas has one byte a texel, the coverage, so t0 is used without the factor of four.
        const uint8_t* cov = atlas.data + t0;
        if (da == 255) {
          // An opaque colour: each byte is the colour and the pixel mixed by the coverage in
          // 255ths, plus a rounding that the division by 255 below makes the same as the general
          // source over's; free of branches, so that the compiler takes many pixels at a time.
          const uint16_t colour[4] = {static_cast<uint16_t>(db), static_cast<uint16_t>(dg), static_cast<uint16_t>(dr), 255};
          const size_t pixels = static_cast<size_t>(xe - xs);
          for (size_t i = 0; i < pixels; ++i) {
            const uint16_t c = cov[i], rest = static_cast<uint16_t>(255 - c);
            for (size_t k = 0; k < 4; ++k) {
              const uint16_t v = static_cast<uint16_t>(colour[k] * c + d[i * 4 + k] * rest + 127);
              // Divides by 255 without a division, exact for every v that can occur: the largest
              // is 255 * 255 + 127 = 65152, which also fits 16 bits. Colour 200 at coverage 128
              // over 100 gives v = 38427, and (38427 + 1 + 150) >> 8 = 150.
              d[i * 4 + k] = static_cast<uint8_t>((v + 1 + (v >> 8)) >> 8);
            }
          }
          continue;
        }
        for (int64_t x = xs; x < xe; ++x, d += 4, ++cov) {
          const uint32_t c = *cov;
          if (c == 0) continue;
          if (c == 255 && da == 255) {
            d[0] = static_cast<uint8_t>(db), d[1] = static_cast<uint8_t>(dg), d[2] = static_cast<uint8_t>(dr), d[3] = 255;
            continue;
          }
          // Source over in 255ths of 255ths: the colour times the coverage, plus what the
          // coverage leaves of the pixel.
          const uint32_t keep = 65025 - da * c;
          // The colour is premultiplied, so db, dg and dr are never above da; the sums therefore
          // stay within 32 bits and the results within 255. With db 100, da 128 and full coverage
          // over 200, keep is 32385 and the result 200.
          d[0] = static_cast<uint8_t>((db * c * 255 + d[0] * keep + 32512) / 65025);
          d[1] = static_cast<uint8_t>((dg * c * 255 + d[1] * keep + 32512) / 65025);
          d[2] = static_cast<uint8_t>((dr * c * 255 + d[2] * keep + 32512) / 65025);
          d[3] = static_cast<uint8_t>((da * c * 255 + d[3] * keep + 32512) / 65025);
        }
      }
    }
  }
}

}  // namespace

void drawCpuFrame(const DrawState& s, const AtlasView& grayscale, const AtlasView& color, uint32_t width,
                  uint32_t height, std::vector<uint8_t>& out, CpuBackground* background) {
  out.resize(size_t{width} * height * 4);
  const Clip whole{0, height};
  const Uniforms& u = s.uniforms;
  // The grid's top-left corner on the surface.
  const float left = u.grid_padding[3], top = u.grid_padding[0];
  const float cw = u.cell_size[0], ch = u.cell_size[1];
  const float cell[2] = {cw, ch};
  // Null without a picture or when it has no pixels in memory; in the latter case the frame shows
  // the plain backdrop, or transparent pixels, in its place.
  const PendingPixels* picture = s.bg_image ? s.bg_image->memoryPixels() : nullptr;

  if (s.bg_image) {
    // The picture over the backdrop, or over nothing; the same frame after frame, so kept.
    if (background && background->matches(s, width, height)) {
      out = background->pixels;
    } else {
      uint32_t clear = 0;
      if (s.backdrop) {
        const uint8_t stored[4] = {s.backdrop->b, s.backdrop->g, s.backdrop->r, 255};
        std::memcpy(&clear, stored, 4);
      }
      auto* p = reinterpret_cast<uint32_t*>(out.data());
      std::fill(p, p + size_t{width} * height, clear);
      if (picture) drawCpuBackgroundImage(*picture, s.bg_image_instance, u.bg_color, u.screen_size, width, height, out);
      if (background) {
        background->pixels = out;
        // Ties the copy to the present pixels; it stays usable until prepareImages raises
        // pixels_version again.
        background->drawn_version = background->pixels_version;
        background->generation = s.bg_image_generation;
        background->backdrop = s.backdrop;
        std::copy(std::begin(u.bg_color), std::end(u.bg_color), background->bg_color);
        background->width = width;
        background->height = height;
        background->valid = true;
      }
    }
  } else {
    fillBackground(s, width, out, whole);
  }
  // Each layer blends over the ones before it, so the order of the calls from here on is the
  // stacking order, from the images under the cell backgrounds up to the overlay's.
  drawCpuPlacements(s.images, placementsOf(s.placements, ImageLayer::below_bg), left, top, cell, width, height, out);

  drawCellBackgrounds(s, width, height, out, whole);
  drawCpuPlacements(s.images, placementsOf(s.placements, ImageLayer::below_text), left, top, cell, width, height, out);

  drawGlyphs(s, grayscale, color, width, height, out, whole);
  drawCpuPlacements(s.images, placementsOf(s.placements, ImageLayer::above_text), left, top, cell, width, height, out);
  if (s.overlay)
    drawCpuPlacements(s.images, placementsOf(s.placements, ImageLayer::overlay), left, top, cell, width, height, out);
}

// Draws neither the background picture nor image placements, so it gives the same pixels as
// drawCpuFrame for a state that has neither. A buffer of another size holds no earlier frame to
// keep rows from and is drawn whole.
void drawCpuFrameRows(const DrawState& s, const AtlasView& grayscale, const AtlasView& color, uint32_t width,
                      uint32_t height, std::vector<uint8_t>& out, std::span<const RowSpan> rows) {
  if (out.size() != size_t{width} * height * 4) return drawCpuFrame(s, grayscale, color, width, height, out);
  for (const RowSpan& r : rows) {
    const Clip clip{std::min<int64_t>(r.top, height), std::min<int64_t>(r.bottom, height)};
    if (clip.y0 >= clip.y1) continue;
    // The fill has to come first: glyphs blended onto their own earlier pixels would come out
    // heavier. It also makes a row that is listed twice harmless.
    fillBackground(s, width, out, clip);
    drawCellBackgrounds(s, width, height, out, clip);
    drawGlyphs(s, grayscale, color, width, height, out, clip);
  }
}

// Brings pending images into memory and drops those being unloaded. drawFrame calls it under the
// draw mutex and ahead of its early returns, so images are released even when no frame gets drawn.
void CpuFrameBackend::prepareImages() {
  DrawState& s = state();
  // The step forward is left to the body, because erase already returns the next entry.
  for (auto it = s.images.begin(); it != s.images.end();) {
    RendererImage& img = it->second;
    if (img.isUnloading()) {
      img.deinit();
      it = s.images.erase(it);
      continue;
    }
    if (img.state() == RendererImage::State::pending || img.state() == RendererImage::State::replacing) {
      const PendingPixels& p = img.pending();
      if (p.width > kCpuMaxFrameSide || p.height > kCpuMaxFrameSide || p.width == 0 || p.height == 0) {
        log::warn("renderer_image", "image too large to draw, unloading image_id=", formatImageKey(it->first),
                  " width=", p.width, " height=", p.height, " max=", kCpuMaxFrameSide);
        img.deinit();
        it = s.images.erase(it);
        continue;
      }
      // A failure here is only logged and the entry stays in the map, whereas a background picture
      // that fails is dropped.
      if (GpuError e = img.keepInMemory(); e != GpuError::ok)
        log::warn("renderer_image", "error preparing image err=", log::Err{errorName(e)});
    }
    ++it;
  }
  if (!s.bg_image) return;
  RendererImage& bg = *s.bg_image;
  if (bg.isUnloading()) {
    bg.deinit();
    s.bg_image.reset();
    // Without this the kept pixels of the picture just removed could still match a later one.
    background_.valid = false;
  } else if (bg.state() == RendererImage::State::pending || bg.state() == RendererImage::State::replacing) {
    if (GpuError e = bg.keepInMemory(); e != GpuError::ok) {
      log::warn("renderer_image", "error preparing the background image err=", log::Err{errorName(e)});
      bg.deinit();
      s.bg_image.reset();
    }
    // New pixels: the kept background is drawn again.
    ++background_.pixels_version;
  }
}

// Returns a record of the wanted size that nobody else uses, or a new one. A use count of 1 means
// that only this list refers to it, and held() must be false as well, since its pixels are about
// to be overwritten.
std::shared_ptr<platform::gpu::PresentedSurface> CpuFrameBackend::freeSurface(uint32_t width, uint32_t height) {
  // Free records of another size are dropped, so that resizing does not fill the list with them.
  std::erase_if(surfaces_, [&](const std::shared_ptr<platform::gpu::PresentedSurface>& p) {
    return p.use_count() == 1 && !p->held() && (p->width != width || p->height != height);
  });
  for (const auto& p : surfaces_)
    if (p.use_count() == 1 && !p->held()) return p;
  auto p = std::make_shared<platform::gpu::PresentedSurface>();
  p->width = width;
  p->height = height;
  // Records still shown are kept only by those who show them.
  if (surfaces_.size() >= kMaxTargets) surfaces_.erase(surfaces_.begin());
  surfaces_.push_back(p);
  return p;
}

// With sync set, a frame is drawn even if nothing changed, and its surface is set on the layer
// from the calling thread. Otherwise an unchanged frame is skipped and the surface is presented on
// the main thread.
void CpuFrameBackend::drawFrame(bool sync) {
  DrawState& s = state();
  std::shared_ptr<platform::gpu::PresentedSurface> surface;
  platform::gpu::Presenter* layer = nullptr;
  platform::gpu::HandoffQueue* handoff = nullptr;
  {
    Metal& m = s.metal;
    std::lock_guard<std::mutex> g(s.draw_mutex);
    // Runs on every way out of the block, early returns included. Declared after the lock, it is
    // destroyed before it and so still works under the mutex. The notification stays pending until
    // the mailbox accepts it, so a refused one is tried again on the next call.
    struct Exit {
      DrawState& s;
      ~Exit() {
        if (s.notification_pending && s.metal.mailbox && s.metal.mailbox->pushNotification(s.notification))
          s.notification_pending = false;
      }
    } exit_steps{s};
    prepareImages();
    platform::gpu::PixelSize size = m.layer ? m.layer->size() : platform::gpu::PixelSize{};
    size.width = std::min(size.width, kCpuMaxFrameSide);
    size.height = std::min(size.height, kCpuMaxFrameSide);
    // Leaves before the change flags are cleared, so the changes are still due once there is a
    // size to draw.
    if (size.width == 0 || size.height == 0 || !s.ready) return;
    if (size == last_size_ && drawn_ && !s.cells_changed && !s.other_changed && !s.animation_running && !sync)
      return;
    s.cells_changed = s.other_changed = false;
    if (!(size == last_size_)) {
      last_size_ = size;
      GridGeometry geo{size.width,   size.height, s.padding_top, s.padding_right, s.padding_bottom, s.padding_left,
                       s.columns,    s.rows,      s.cell_width,  s.cell_height};
      applyGridGeometry(geo, &s.uniforms);
    }
    surface = freeSurface(size.width, size.height);
    // A record holds an earlier frame: only the rows that changed since are drawn again.
    std::optional<std::vector<RowSpan>> damage;
    // With a font grid the atlas views come in through withAtlases, and all drawing happens inside
    // that call. If the atlases differ from the last frame's, damage stays empty, which means that
    // everything may have changed.
    auto draw = [&](const AtlasView& gray, const AtlasView& color) {
      // Glyphs of another font or atlas may sit where the last frame's did: all may differ.
      const AtlasKey atlases{m.font_grid, gray.source, color.source, gray.size, color.size};
      if (atlases == atlases_) damage = cpuFrameDamage(drawn_inputs_, s, size.width, size.height);
      atlases_ = atlases;
      // damage compares with the last frame drawn, but this surface may hold an older one;
      // staleRows adds what changed in between. Without a usable result the whole frame is drawn.
      const std::optional<std::vector<RowSpan>> stale =
          surface->bgra.size() == size_t{size.width} * size.height * 4 ? staleRows(surface->frame_number, damage)
                                                                       : std::nullopt;
      if (stale) drawCpuFrameRows(s, gray, color, size.width, size.height, surface->bgra, *stale);
      else drawCpuFrame(s, gray, color, size.width, size.height, surface->bgra, &background_);
    };
    if (m.font_grid) m.font_grid->withAtlases(draw);
    else draw(AtlasView{}, AtlasView{});
    // Shared by all backends in the process, so no two frames get the same number. Numbers start
    // at 1, as 0 stands for no earlier frame.
    static std::atomic<uint64_t> frame_numbers{0};
    const uint64_t number = frame_numbers.fetch_add(1) + 1;
    surface->frame_number = number;
    surface->damage_since = last_number_;
    surface->damage.clear();
    if (damage && last_number_ != 0) {
      for (const RowSpan& r : *damage) surface->damage.emplace_back(r.top, r.bottom);
    } else {
      // With nothing to compare against, the damage is the full height and refers to no earlier
      // frame.
      surface->damage_since = 0;
      surface->damage.emplace_back(0, size.height);
    }
    history_.push_back({number, last_number_, damage});
    if (history_.size() > kMaxTargets + 1) history_.pop_front();
    last_number_ = number;
    // Must come after cpuFrameDamage has run, which compares against the inputs of the previous
    // frame kept until here.
    drawn_inputs_.keep(s, size.width, size.height);
    surface->opaque = s.backdrop.has_value();
    drawn_ = true;
    s.frames_exist = true;
    // The exchange makes the return to health reported once and not with every frame.
    if (s.health.exchange(0) != 0 && m.mailbox) m.mailbox->pushRendererHealth(0);
    // Copied out under the mutex, since the state is not read again once it is released.
    layer = m.layer;
    handoff = m.handoff;
  }
  // The presenter copies the pixels out or holds the record; it is drawn into again once nothing
  // holds it.
  if (!layer) return;
  // Drawn: from here the frame is on the presenter's way, as a GL frame once committed.
  platform::oslog::traceKey("renderer-frame-committed");
  layer->memoryFrameFinished(surface);
  if (sync) {
    layer->setContents(std::move(surface));
  } else if (!handoff || handoff->isMainThread()) {
    presentSurface(layer, std::move(surface));
  } else {
    // The captured pointer keeps the use count above 1 while the call waits, so freeSurface cannot
    // give the record out again before it is presented.
    handoff->post([layer, surface = std::move(surface)]() mutable { presentSurface(layer, std::move(surface)); });
  }
}

// Gives the rows in which a surface holding frame number differs from the frame about to be drawn,
// or nullopt when that is unknown. If it holds frame 5 and frames 6 and 7 followed, the search
// finds the entry drawn after 5 and joins the damage of 6 and 7 to now. It follows the before
// links, as numbers may skip when other backends draw.
std::optional<std::vector<RowSpan>> CpuFrameBackend::staleRows(uint64_t number,
                                                               const std::optional<std::vector<RowSpan>>& now) const {
  if (number == 0 || !now) return std::nullopt;
  if (number == last_number_) return now;
  auto it = std::find_if(history_.begin(), history_.end(), [&](const Drawn& d) { return d.before == number; });
  if (it == history_.end()) return std::nullopt;
  std::vector<RowSpan> rows = *now;
  for (; it != history_.end(); ++it) {
    // One frame of unknown damage in the chain makes the whole answer unknown.
    if (!it->damage) return std::nullopt;
    rows.insert(rows.end(), it->damage->begin(), it->damage->end());
  }
  return mergeRowSpans(std::move(rows));
}

// Returns to the state before the first frame. Surfaces still held elsewhere live on there, while
// the cleared drawn_ and last_number_ make the next frame be drawn and reported as damaged all
// over.
void CpuFrameBackend::releaseFrames() {
  std::lock_guard<std::mutex> g(state().draw_mutex);
  surfaces_.clear();
  history_.clear();
  drawn_inputs_ = CpuDrawnInputs{};
  last_number_ = 0;
  CpuBackground released;
  // The counter is carried over so that it only ever rises; the rest of the background starts
  // afresh.
  released.pixels_version = background_.pixels_version;
  background_ = std::move(released);
  drawn_ = false;
  state().frames_exist = false;
}

}  // namespace corvath::renderer
