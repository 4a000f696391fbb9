/*
 * Composites pictures into a byte buffer, one destination pixel at a time. Both drawing functions
 * map each pixel centre back to texel coordinates and let sampleAt filter there in linear light.
 * The result is encoded, multiplied by its alpha and mixed by blendOver with the bytes already
 * stored, so whatever is drawn later lies on top. The two lookup tables are built on first use and
 * stay constant afterwards.
 */
#include "core/renderer/cpu_frame_images.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvath::renderer {

namespace {


constexpr int kEncodeSteps = 4095;

// The shaders' encode of linear light in [0, 1], in steps fine enough to stay within half a byte.
const std::array<float, kEncodeSteps + 1>& encodeTable() {
  static const std::array<float, kEncodeSteps + 1> table = [] {
    std::array<float, kEncodeSteps + 1> t{};
    for (int i = 0; i <= kEncodeSteps; ++i) {
      const float x = static_cast<float>(i) / kEncodeSteps;
      t[static_cast<size_t>(i)] = x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    }
    return t;
  }();
  return table;
}

// Rounds to the nearest table step, and the clamp keeps the index inside the table. For 0.5 the
// product 2047.5 rounds to 2048, whose entry is about 0.735.
float encodeLinear(float linear) {
  return encodeTable()[static_cast<size_t>(std::lround(std::clamp(linear, 0.0f, 1.0f) * kEncodeSteps))];
}

// Linear colour with straight alpha.
struct Sample {
  float r = 0, g = 0, b = 0, a = 0;
};

// The bilinear sample at (u, v) in texels of an RGBA picture, its edges clamped: what a linear,
// clamp-to-edge sampler of an sRGB texture returns.
Sample sampleAt(const PendingPixels& p, float u, float v) {
  const auto& d = srgbDecodeTable();
  // Texel centres lie at half coordinates, so this shift makes them whole: u = 0.5 reads column 0
  // alone. At u = 0.25, x is -0.25, floor gives -1, and both columns clamp to 0, repeating the
  // edge colour. Width and height must be at least 1, or the clamp's bounds would cross.
  const float x = u - 0.5f, y = v - 0.5f;
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const float wx = x - fx0, wy = y - fy0;
  const int64_t w = p.width, h = p.height;
  const int64_t x0 = std::clamp<int64_t>(static_cast<int64_t>(fx0), 0, w - 1), x1 = std::min(w - 1, std::max<int64_t>(0, static_cast<int64_t>(fx0) + 1));
  const int64_t y0 = std::clamp<int64_t>(static_cast<int64_t>(fy0), 0, h - 1), y1 = std::min(h - 1, std::max<int64_t>(0, static_cast<int64_t>(fy0) + 1));
  Sample s;
  const auto add = [&](int64_t tx, int64_t ty, float weight) {
    if (weight <= 0) return;
    const uint8_t* t = p.data.data() + (static_cast<size_t>(ty) * p.width + static_cast<size_t>(tx)) * 4;
    // Colour is averaged without regard to alpha, so a clear texel's colour still counts; callers
    // multiply by alpha afterwards.
    s.r += d[t[0]] * weight;
    s.g += d[t[1]] * weight;
    s.b += d[t[2]] * weight;
    s.a += t[3] / 255.0f * weight;
  };
  add(x0, y0, (1 - wx) * (1 - wy));
  add(x1, y0, wx * (1 - wy));
  add(x0, y1, (1 - wx) * wy);
  add(x1, y1, wx * wy);
  return s;
}

uint8_t imageByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Source over, premultiplied (0..1), into one stored pixel (blue first).
void blendOver(uint8_t* px, float r, float g, float b, float a) {
  const float k = (1.0f - a) / 255.0f;
  px[0] = imageByte(b + px[0] * k);
  px[1] = imageByte(g + px[1] * k);
  px[2] = imageByte(r + px[2] * k);
  px[3] = imageByte(a + px[3] * k);
}

// The pixels whose centres lie in [lo, hi), clipped to [0, limit): the rasteriser's fill rule.
std::pair<int64_t, int64_t> pixelSpan(float lo, float hi, uint32_t limit) {
  // Pixel i has its centre at i + 0.5. A range from 2.5 to 5.5 gives pixels 2, 3 and 4, and a
  // neighbour starting at 5.5 begins with pixel 5, so touching quads neither overlap nor leave a
  // gap.
  const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(lo - 0.5f)));
  const int64_t b = std::min<int64_t>(limit, static_cast<int64_t>(std::ceil(hi - 0.5f)));
  return {a, std::max(a, b)};
}

// GLSL's mod: x - y * floor(x / y).
float glslMod(float x, float y) { return x - y * std::floor(x / y); }

}  // namespace

const std::array<float, 256>& srgbDecodeTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const float x = static_cast<float>(i) / 255.0f;
      t[static_cast<size_t>(i)] = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  return table;
}

void drawCpuPlacements(const ImageMap& images, std::span<const ImagePlacement> placements, float left, float top,
                       const float cell[2], uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  for (const ImagePlacement& p : placements) {
    auto it = images.find(p.key);
    if (it == images.end()) continue;
    const PendingPixels* pixels = it->second.memoryPixels();
    // A zero destination size would divide by zero below, and an empty picture would leave
    // sampleAt no texel to clamp to.
    if (!pixels || pixels->width == 0 || pixels->height == 0 || p.dest_width == 0 || p.dest_height == 0) continue;
    const float x0 = left + cell[0] * static_cast<float>(p.column) + static_cast<float>(p.offset_x);
    const float y0 = top + cell[1] * static_cast<float>(p.row) + static_cast<float>(p.offset_y);
    const float dw = static_cast<float>(p.dest_width), dh = static_cast<float>(p.dest_height);
    const auto [xa, xb] = pixelSpan(x0, x0 + dw, width);
    const auto [ya, yb] = pixelSpan(y0, y0 + dh, height);
    const float sx = static_cast<float>(p.source_width) / dw, sy = static_cast<float>(p.source_height) / dh;
    for (int64_t y = ya; y < yb; ++y) {
      // Measured from the quad's unclipped top: with y0 = -4, surface row 0 shows what lies 4.5
      // pixels down the quad.
      const float v = static_cast<float>(p.source_y) + (static_cast<float>(y) + 0.5f - y0) * sy;
      uint8_t* d = out.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(xa)) * 4;
      for (int64_t x = xa; x < xb; ++x, d += 4) {
        // The clamp in sampleAt works on the whole picture, so at the rim of a source rectangle
        // the filter can take in texels just outside it.
        const float u = static_cast<float>(p.source_x) + (static_cast<float>(x) + 0.5f - x0) * sx;
        const Sample s = sampleAt(*pixels, u, v);
        if (s.a <= 0) continue;
        blendOver(d, encodeLinear(s.r) * s.a, encodeLinear(s.g) * s.a, encodeLinear(s.b) * s.a, s.a);
      }
    }
  }
}

void drawCpuBackgroundImage(const PendingPixels& picture, const BgImageInstance& instance, const uint8_t bg[4],
                            const float screen[2], uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  if (picture.width == 0 || picture.height == 0) return;
  const float size[2] = {static_cast<float>(picture.width), static_cast<float>(picture.height)};
  // Bits 4 and 5 hold the fit: 0 scales to fit inside, 1 to cover, 2 stretches, 3 keeps the
  // picture's own size. Bits 0 to 3 hold the position, bit 6 the repeat.
  const uint32_t fit = (instance.info >> 4) & 3u;
  float dest[2] = {size[0], size[1]};
  if (fit == 0 || fit == 1) {
    const float a = screen[0] / size[0], b = screen[1] / size[1];
    const float k = fit == 0 ? std::min(a, b) : std::max(a, b);
    dest[0] = size[0] * k, dest[1] = size[1] * k;
  } else if (fit == 2) {
    dest[0] = screen[0], dest[1] = screen[1];
  }
  const float dx = screen[0] - dest[0], dy = screen[1] - dest[1];
  float offset[2] = {0, 0};
  // Positions 0 to 8 run row by row from top left to bottom right; other values mean top left. A
  // covering picture can make dx or dy negative: 5 × 3 on 52 × 36 grows to 60 × 36, so position 2
  // shifts it by -8 and crops its left side.
  switch (instance.info & 15u) {
    case 1: offset[0] = dx / 2; break;
    case 2: offset[0] = dx; break;
    case 3: offset[1] = dy / 2; break;
    case 4: offset[0] = dx / 2, offset[1] = dy / 2; break;
    case 5: offset[0] = dx, offset[1] = dy / 2; break;
    case 6: offset[1] = dy; break;
    case 7: offset[0] = dx / 2, offset[1] = dy; break;
    case 8: offset[0] = dx, offset[1] = dy; break;
    default: break;
  }
  const float scale[2] = {size[0] / dest[0], size[1] / dest[1]};
  const bool repeat = (instance.info & 64u) != 0;
  const float bg_r = bg[0] / 255.0f, bg_g = bg[1] / 255.0f, bg_b = bg[2] / 255.0f, bg_a = bg[3] / 255.0f;
  // Everything is multiplied by bg_a at the end, so this cap keeps the picture's effective
  // opacity, k * bg_a, from passing 1.
  const float k = std::min(instance.opacity, 1.0f / bg_a);
  for (uint32_t y = 0; y < height; ++y) {
    float v = (static_cast<float>(y) + 0.5f - offset[1]) * scale[1];
    if (repeat) v = glslMod(glslMod(v, size[1]) + size[1], size[1]);
    const bool row_outside = !repeat && (v < 0 || v >= size[1]);
    uint8_t* d = out.data() + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x, d += 4) {
      float u = (static_cast<float>(x) + 0.5f - offset[0]) * scale[0];
      if (repeat) u = glslMod(glslMod(u, size[0]) + size[0], size[0]);
      Sample s;
      if (!row_outside && (repeat || (u >= 0 && u < size[0]))) s = sampleAt(picture, u, v);
      // Premultiplied, scaled by the opacity.
      const float a = s.a * k;
      const float r = encodeLinear(s.r) * s.a * k, g = encodeLinear(s.g) * s.a * k, b = encodeLinear(s.b) * s.a * k;
      // With k above 1 the scaled alpha can exceed 1, and the background's share must not turn
      // negative.
      const float rest = std::max(0.0f, 1.0f - a);
      blendOver(d, (r + rest * bg_r) * bg_a, (g + rest * bg_g) * bg_a, (b + rest * bg_b) * bg_a, (a + rest) * bg_a);
    }
  }
}

}  // namespace corvath::renderer
