/*
 * Turns a codepoint and the cell metrics into a tight coverage bitmap and its place relative to
 * the cell. renderSprite looks up the draw function, drawSpriteCanvas makes a padded canvas and
 * runs the function on it, and trimCanvas narrows the clip margins to the drawn pixels, which are
 * then copied out. The steps share the Canvas: its padding tells where the cell starts and its
 * margins what is kept. The offsets need both, so trimming has to come before placing.
 */
#include "core/font/sprite/sprite_glyph.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace corvath::font::sprite {
namespace {

// cursor_underline is not among them: like the decorations, it is drawn on a canvas of the cell's
// height.
bool isCursor(uint32_t cp) {
  return cp == uint32_t(Sprite::cursor_block) || cp == uint32_t(Sprite::cursor_block_hollow) ||
         cp == uint32_t(Sprite::cursor_bar);
}

// Rounds down where plain division rounds towards zero: -3 gives -((3 + 1) / 2) = -2, not -1.
int64_t floorDiv2(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// x1 is excluded, and a span without columns counts as empty. The surface holds one byte per
// pixel, so its width serves as the row stride.
bool rowEmpty(const Canvas& c, int32_t y, int32_t x0, int32_t x1) {
  const uint8_t* row = c.surface.bytes() + size_t(y) * size_t(c.surface.width());
  for (int32_t x = x0; x < x1; ++x) {
    if (row[x] != 0) return false;
  }
  return true;
}

bool columnEmpty(const Canvas& c, int32_t x, int32_t y0, int32_t y1) {
  const uint8_t* base = c.surface.bytes();
  const size_t stride = size_t(c.surface.width());
  for (int32_t y = y0; y < y1; ++y) {
    if (base[size_t(y) * stride + size_t(x)] != 0) return false;
  }
  return true;
}

}  // namespace

SpriteSize spriteSize(uint32_t cp, const Metrics& m, uint32_t cell_count) noexcept {
  // The product is taken in 64 bits, so a huge cell width stays huge and is refused later instead
  // of wrapping to a small one.
  const uint64_t cells = cell_count == 2 || cell_count == 3 ? cell_count : 1;
  return {uint64_t(m.cell_width) * cells, isCursor(cp) ? m.cursor_height : m.cell_height};
}

Error drawSpriteCanvas(DrawFn fn, uint32_t cp, const Metrics& m, uint32_t cell_count,
                       Canvas& canvas) {
  const SpriteSize size = spriteSize(cp, m, cell_count);
  if (size.width == 0) return Error::InvalidWidth;
  if (size.height == 0) return Error::InvalidHeight;
  const uint64_t pad_x = size.width / 4, pad_y = size.height / 4;
  const uint64_t canvas_w = size.width + 2 * pad_x, canvas_h = size.height + 2 * pad_y;
  // Past this check both sides fit the narrowing casts below. A 10 × 20 glyph gets padding 2 and 5
  // and a 14 × 30 canvas.
  if (canvas_w > kMaxCanvasSide || canvas_h > kMaxCanvasSide) return Error::OutOfMemory;
  // Drops padding and clip margins from an earlier use; the returns above leave the caller's
  // canvas untouched.
  canvas = Canvas{};
  if (Error e = raster::RasterSurface::init(raster::Pixel::alpha8(0), int32_t(canvas_w),
                                            int32_t(canvas_h), canvas.surface);
      e != Error::None) {
    return e;
  }
  canvas.padding_x = uint32_t(pad_x);
  canvas.padding_y = uint32_t(pad_y);
  return fn(cp, canvas, uint32_t(size.width), uint32_t(size.height), m);
}

TrimmedBitmap trimCanvas(Canvas& c) noexcept {
  const int32_t w = c.surface.width(), h = c.surface.height();
  // Margins are held to the canvas, and right never falls below left, so overlapping margins give
  // an empty rectangle instead of a negative size. On 14 columns, margins of 8 and 10 give left =
  // 8 and right = max(8, 4) = 8.
  int32_t left = int32_t(std::min<uint64_t>(c.clip_left, uint64_t(w)));
  int32_t right = std::max(left, w - int32_t(std::min<uint64_t>(c.clip_right, uint64_t(w))));
  int32_t top = int32_t(std::min<uint64_t>(c.clip_top, uint64_t(h)));
  int32_t bottom = std::max(top, h - int32_t(std::min<uint64_t>(c.clip_bottom, uint64_t(h))));
  // Rows first: with no columns left every row counts as empty.
  while (top < bottom && (left == right || rowEmpty(c, top, left, right))) ++top;
  while (bottom > top && rowEmpty(c, bottom - 1, left, right)) --bottom;
  while (left < right && columnEmpty(c, left, top, bottom)) ++left;
  while (right > left && columnEmpty(c, right - 1, top, bottom)) --right;
  // renderSprite reads the margins back for the offsets and the copy. On a blank canvas the rows
  // run out first, then every column counts as empty, and the result is 0 × 0.
  c.clip_top = uint32_t(top);
  c.clip_bottom = uint32_t(h - bottom);
  c.clip_left = uint32_t(left);
  c.clip_right = uint32_t(w - right);
  return {uint32_t(right - left), uint32_t(bottom - top)};
}

Error renderSprite(uint32_t cp, const Metrics& m, uint32_t cell_count, SpriteGlyph& out) {
  out = SpriteGlyph{};
  const DrawFn fn = SpriteFace::drawFnFor(cp);
  if (fn == nullptr) return Error::None;
  Canvas canvas;
  if (Error e = drawSpriteCanvas(fn, cp, m, cell_count, canvas); e != Error::None) return e;
  const TrimmedBitmap bitmap = trimCanvas(canvas);
  // The unpadded height is needed to centre a cursor. For a full block 14 high in a cell of 20,
  // the offset is 14 + 3 - 3 + floorDiv2(6) = 17, which leaves three rows of the cell below it.
  const SpriteSize size = spriteSize(cp, m, cell_count);
  out.width = bitmap.width;
  out.height = bitmap.height;
  out.offset_x = int32_t(int64_t(canvas.clip_left) - int64_t(canvas.padding_x));
  // Cursor sprites of their own height sit centred on the cell. A cursor height far from an
  // adjusted cell height can push this past the i32 range; it is held at the range's ends.
  const int64_t offset_y = int64_t(bitmap.height) + canvas.clip_bottom - canvas.padding_y +
                           floorDiv2(int64_t(m.cell_height) - int64_t(size.height));
  out.offset_y = int32_t(std::clamp<int64_t>(offset_y, INT32_MIN, INT32_MAX));
  if (bitmap.width != 0 && bitmap.height != 0) {
    try {
      out.pixels.resize(size_t(bitmap.width) * bitmap.height);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    const size_t stride = size_t(canvas.surface.width());
    for (uint32_t y = 0; y < bitmap.height; ++y) {
      // The output rows are packed without padding, so the source steps by the canvas width and
      // the target by the bitmap width.
      std::memcpy(out.pixels.data() + size_t(y) * bitmap.width,
                  canvas.surface.bytes() + (size_t(canvas.clip_top) + y) * stride +
                      canvas.clip_left,
                  bitmap.width);
    }
  }
  return Error::None;
}

}  // namespace corvath::font::sprite
