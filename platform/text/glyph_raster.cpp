/*
 * Draws a glyph by setting up a FreeType face shared by the fonts of one file, then taking one of
 * two paths. Outlines are transformed by FreeType at load, rendered and copied with clipping;
 * colour strikes are loaded at their stored size and resampled through the inverse transform. The
 * library, the face map and each face's size, coordinates and glyph slot are shared state, so
 * `drawGlyph` holds the mutex from face lookup to the last pixel written.
 */
#include "platform/text/glyph_raster.h"

#include "platform/text/font_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace platform::text {

// `Font` names this struct as a friend, which is how the rasteriser reaches the private file
// record.
struct FontAccess {
  static const FontFile* file(const Font& f) { return f.file_.get(); }
  static unsigned faceIndex(const Font& f);
  static unsigned instance(const Font& f);
};

}  // namespace platform::text

namespace platform::text {

unsigned FontAccess::faceIndex(const Font& f) { return f.file_->face_index; }
unsigned FontAccess::instance(const Font& f) { return f.file_->instance; }

namespace {

std::mutex g_mutex;
FT_Library g_library = nullptr;
// One FreeType face per font file, kept as long as the file is (the process's life).
std::map<const FontFile*, FT_Face> g_faces;

// Call with `g_mutex` held: it creates the library on first use and fills the map. Failures are
// not remembered, so the next drawing tries again.
FT_Face faceFor(const Font& font) {
  if (!g_library && FT_Init_FreeType(&g_library) != 0) {
    g_library = nullptr;
    return nullptr;
  }
  const FontFile* file = FontAccess::file(font);
  if (auto it = g_faces.find(file); it != g_faces.end()) return it->second;
  FT_Face face = nullptr;
  // FreeType takes the face index in the low 16 bits and the named instance, counted from 1, above
  // them: face 1 with instance 2 gives 0x20001.
  const FT_Long index = static_cast<FT_Long>(FontAccess::faceIndex(font) | (FontAccess::instance(font) << 16));
  if (FT_New_Face(g_library, font.path().c_str(), index, &face) != 0) return nullptr;
  g_faces.emplace(file, face);
  return face;
}

// The font's variation settings over the axes' defaults; a face without axes is left alone.
void applyVariations(FT_Face face, const Font& font) {
  if (!FT_HAS_MULTIPLE_MASTERS(face)) return;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0) return;
  std::vector<FT_Fixed> coords(mm->num_axis);
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    // Every axis gets a value, starting from its default, because the shared face still holds the
    // coordinates of whichever font was drawn before. If a setting is repeated, the last one wins.
    double v = mm->axis[i].def / 65536.0;
    for (const auto& s : font.variations())
      if (s.axis == mm->axis[i].tag) v = s.value;
    coords[i] = static_cast<FT_Fixed>(std::lround(v * 65536.0));
  }
  // A named instance without settings of its own keeps the coordinates the face was opened with.
  if (!font.variations().empty() || FontAccess::instance(font) == 0)
    FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
  FT_Done_MM_Var(g_library, mm);
}

// The composition of the drawing's transform with the font's matrix.
Matrix combined(const Font& font, const Matrix& t) {
  if (!font.matrix()) return t;
  const Matrix& m = *font.matrix();
  // The font's matrix applies first, then the drawing's: a font shift of 3 under a drawing scale
  // of 2 and shift of 5 ends at 2 × 3 + 5 = 11.
  return {t.a * m.a + t.c * m.b,        t.b * m.a + t.d * m.b,        t.a * m.c + t.c * m.d,
          t.b * m.c + t.d * m.d,        t.a * m.tx + t.c * m.ty + t.tx, t.b * m.tx + t.d * m.ty + t.ty};
}

FT_Fixed fixed16(double v) { return static_cast<FT_Fixed>(std::lround(v * 65536.0)); }

// Copies FreeType's rendered bitmap (top-left at bitmap_left, bitmap_top in y-up pixels) into
// the caller's, clipping whatever falls outside.
void copyRendered(const FT_GlyphSlot slot, uint32_t bpp, std::span<uint8_t> pixels, uint32_t width, uint32_t height) {
  const FT_Bitmap& b = slot->bitmap;
  for (unsigned k = 0; k < b.rows; ++k) {
    // Turns y-up into a row counted from the top: with height 10 and bitmap_top 8, the first
    // rendered row lands in row 2. The 64-bit signed type lets rows above the bitmap come out
    // negative and be skipped.
    const int64_t row = int64_t{height} - (int64_t{slot->bitmap_top} - k);
    if (row < 0 || row >= int64_t{height}) continue;
    const uint8_t* src = b.buffer + static_cast<ptrdiff_t>(k) * b.pitch;
    for (unsigned i = 0; i < b.width; ++i) {
      const int64_t col = int64_t{slot->bitmap_left} + i;
      if (col < 0 || col >= int64_t{width}) continue;
      uint8_t* d = pixels.data() + (static_cast<size_t>(row) * width + static_cast<size_t>(col)) * bpp;
      if (bpp == 1) {
        *d = b.pixel_mode == FT_PIXEL_MODE_BGRA ? src[i * 4 + 3] : src[i];
      } else if (b.pixel_mode == FT_PIXEL_MODE_BGRA) {
        std::copy_n(src + i * 4, 4, d);
      } else {
        // Coverage drawn in opaque white, premultiplied.
        std::fill_n(d, 4, src[i]);
      }
    }
  }
}

// A colour bitmap strike (sbix, CBDT) scaled by the drawing: each destination pixel averages up
// to 8 × 8 samples of the strike, nearest neighbour each, premultiplied.
void resampleStrike(const FT_GlyphSlot slot, double strike_to_font, const Matrix& a, std::span<uint8_t> pixels,
                    uint32_t width, uint32_t height) {
  const FT_Bitmap& b = slot->bitmap;
  // A zero determinant means the transform flattens the glyph to a line or point and has no
  // inverse, so nothing is drawn.
  const double det = a.a * a.d - a.b * a.c;
  if (det == 0 || b.rows == 0 || b.width == 0) return;
  const double scale = strike_to_font * std::sqrt(std::abs(det));
  // `scale` is destination pixels per strike pixel. At 0.25 each pixel spans about 4 strike pixels
  // a side, so n is 4; at 0.05 the 20 wanted are capped at 8; enlarging takes one sample.
  const int n = scale >= 1 ? 1 : std::min(8, static_cast<int>(std::ceil(1 / scale)));
  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t c = 0; c < width; ++c) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          // Sample centre relative to the transform's origin, with y measured up from the bottom
          // edge.
          const double dx = c + (sx + 0.5) / n - a.tx, dy = (height - r) - (sy + 0.5) / n - a.ty;
          const double fx = (a.d * dx - a.c * dy) / det, fy = (-a.b * dx + a.a * dy) / det;
          // Strike pixels, with py counting down from the strike's top row.
          const double px = fx / strike_to_font - slot->bitmap_left, py = slot->bitmap_top - fy / strike_to_font;
          if (px < 0 || py < 0 || px >= b.width || py >= b.rows) continue;
          const uint8_t* s = b.buffer + static_cast<ptrdiff_t>(py) * b.pitch + static_cast<size_t>(px) * 4;
          for (int k = 0; k < 4; ++k) sum[k] += s[k];
        }
      }
      uint8_t* d = pixels.data() + (static_cast<size_t>(r) * width + c) * 4;
      // Samples outside the strike add nothing but still count in n × n, so edges fade out. Pixels
      // wholly outside the glyph are written as zero.
      for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(sum[k] / static_cast<uint32_t>(n * n));
    }
  }
}

bool setSize(FT_Face face, double size) {
  // At 72 dpi a point is a pixel, and sizes are in 64ths: 12.5 becomes 800.
  if (FT_IS_SCALABLE(face))
    return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) == 0;
  if (face->num_fixed_sizes <= 0) return false;
  // The smallest strike at least as large as the size, else the largest.
  int best = 0;
  for (int i = 1; i < face->num_fixed_sizes; ++i) {
    const double bi = face->available_sizes[best].y_ppem / 64.0, ci = face->available_sizes[i].y_ppem / 64.0;
    // For strikes of 20, 32 and 64 at size 24, 32 replaces the too small 20, and 64 is passed over
    // since 32 already suffices. At size 100 the choice climbs to 64.
    if ((bi < size && ci > bi) || (ci >= size && ci < bi)) best = i;
  }
  return FT_Select_Size(face, best) == 0;
}

}  // namespace

bool drawGlyph(const Font& font, uint32_t glyph, const GlyphDrawing& drawing, std::span<uint8_t> pixels,
               uint32_t width, uint32_t height) {
  const uint32_t bpp = drawing.color ? 4 : 1;
  // Widened to size_t before multiplying, so large dimensions do not wrap at 32 bits.
  if (pixels.size() < size_t{width} * height * bpp) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  FT_Face face = faceFor(font);
  if (!face) return false;
  applyVariations(face, font);
  if (!setSize(face, font.size())) return false;
  const Matrix a = combined(font, drawing.transform);
  // FT_Matrix lists its fields by row (xx, xy, yx, yy), so c comes before b.
  FT_Matrix m{fixed16(a.a), fixed16(a.c), fixed16(a.b), fixed16(a.d)};
  FT_Vector delta{static_cast<FT_Pos>(std::lround(a.tx * 64)), static_cast<FT_Pos>(std::lround(a.ty * 64))};
  FT_Set_Transform(face, &m, &delta);
  FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT;
  flags |= drawing.color ? FT_LOAD_COLOR : FT_LOAD_NO_BITMAP;
  const FT_Error loaded = FT_Load_Glyph(face, glyph, flags);
  FT_Set_Transform(face, nullptr, nullptr);
  if (loaded != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
    // Only colour strikes are resampled, as `resampleStrike` reads four bytes per pixel.
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || !drawing.color) return false;
    const double ppem = face->size->metrics.y_ppem;
    if (ppem <= 0) return false;
    // FreeType's transform does not touch bitmaps, so `a` is passed on here. Size 32 on a
    // 128-pixel strike gives a factor of 0.25.
    resampleStrike(slot, font.size() / ppem, a, pixels, width, height);
    return true;
  }
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  // The outline is already in bitmap pixels at this point, so the stroke width does not grow with
  // the font size.
  if (drawing.stroke_x > 0 || drawing.stroke_y > 0)
    FT_Outline_EmboldenXY(&slot->outline, static_cast<FT_Pos>(std::lround(drawing.stroke_x * 64)),
                          static_cast<FT_Pos>(std::lround(drawing.stroke_y * 64)));
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  copyRendered(slot, bpp, pixels, width, height);
  return true;
}

}  // namespace platform::text
