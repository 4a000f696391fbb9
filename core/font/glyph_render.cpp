/*
 * Sends a glyph down one of two drawing paths by its index and puts the image in the atlas. Sprite
 * indices go to the sprite renderer; other indices are resolved to a face, measured, positioned in
 * the cell and drawn into a temporary buffer. Both paths draw before they reserve atlas space, so
 * a failed drawing takes no room, while a full atlas discards the finished pixels and the next
 * call draws them again. The caller gets the image size, its atlas position and its offsets from
 * the cell's corner.
 */
#include "core/font/glyph_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/font/codepoint_resolver.h"
#include "core/font/sprite/sprite_glyph.h"
#include "core/support/log.h"
#include "platform/text/glyph_raster.h"

namespace corvath::font {

namespace {
Error fromRaster(raster::Error e) {
  switch (e) {
    case raster::Error::None: return Error::None;
    case raster::Error::OutOfMemory: return Error::OutOfMemory;
    case raster::Error::InvalidWidth: return Error::InvalidWidth;
    case raster::Error::InvalidHeight: return Error::InvalidHeight;
    default: return Error::SpriteDrawingFailed;
  }
}

// An unset cell width counts as one cell. `out` is written only on success, unlike the font path,
// which clears it first.
Error renderSpriteGlyph(Atlas& atlas, uint32_t cp, const RenderOptions& o, Glyph& out) {
  sprite::SpriteGlyph s;
  if (Error e = fromRaster(sprite::renderSprite(cp, o.grid_metrics, o.cell_width.value_or(1), s)); e != Error::None)
    return e;
  AtlasRegion region;
  if (Error e = atlas.reserve(s.width, s.height, region); e != Error::None) return e;
  if (s.width != 0 && s.height != 0) atlas.set(region, s.pixels);
  out = {s.width, s.height, s.offset_x, s.offset_y, region.x, region.y};
  return Error::None;
}

// Rounds halves away from zero.
double roundAway(double v) { return std::round(v); }

// Where the glyph's box goes in the cell, in pixels up from the cell's bottom-left corner. The
// face measures its boxes from the baseline, which stands `cell_baseline` pixels above the cell's
// bottom: without that lift every letter would sit on the bottom row and its descenders would
// fall into the row below.
platform::text::Rect place(const Face& face, bool all_color, platform::text::Rect r, const RenderOptions& o) {
  const Metrics& m = o.grid_metrics;
  const auto centre = [&](platform::text::Rect& p) {
    // A face narrower than the cell is centred in full. A wider one moves only by the fraction of
    // the overhang: cell 8 and face 11 give d = -1.5, so the glyph shifts by -0.5 and not by 1.5.
    const double d = (double(m.cell_width) - m.face_width) / 2;
    p.x += d >= 0 ? d : d - std::trunc(d);
  };
  const GlyphConstraint& c = o.constraint;
  if (c.none()) {
    r.y += m.cell_baseline;
    centre(r);
  } else {
    GlyphConstraint k = c;
    GlyphConstraint::Box box{m.icon_height, m.icon_height_single, m.face_width, m.face_height, m.face_y,
                             m.cell_width};
    // A stretched glyph is fitted to the whole cell from its bottom edge, not to the face's box.
    // Negative pads count as zero here, and the result is not centred again below.
    if (c.size == GlyphConstraint::Size::stretch) {
      k.pad_top = std::max(0.0, k.pad_top), k.pad_left = std::max(0.0, k.pad_left);
      k.pad_right = std::max(0.0, k.pad_right), k.pad_bottom = std::max(0.0, k.pad_bottom);
      box.cell_width = m.cell_width, box.cell_height = m.cell_height, box.offset_y = 0;
    }
    const GlyphConstraint::Rect placed =
        k.constrain({r.width, r.height, r.x, r.y + m.cell_baseline}, box, o.constraint_width);
    r = {placed.x, placed.y, placed.width, placed.height};
    if (c.size != GlyphConstraint::Size::stretch) centre(r);
  }
  (void)face;
  if (all_color) {
    // Whole-pixel edges, so that a bitmap emoji neither blurs nor bleeds into the next cell.
    const double gap_x = roundAway(double(m.cell_width) - r.width - r.x), x = roundAway(r.x);
    // The width comes from the two rounded edges, so both stay whole. With cell 10, x 0.5 and
    // width 19, gap_x is -10 and x is 1, giving width 19 and a right edge at 20, the end of the
    // second cell.
    r.width = double(m.cell_width) - gap_x - x, r.x = x;
    const double gap_y = roundAway(double(m.cell_height) - r.height - r.y), y = roundAway(r.y);
    r.height = double(m.cell_height) - gap_y - y, r.y = y;
  }
  return r;
}

Error renderFontGlyph(Face& face, Atlas& atlas, uint32_t glyph, const RenderOptions& o, Glyph& out) {
  out = {};
  // The font engine takes 16-bit glyph numbers, so a larger one gives an empty glyph instead of
  // being cut down to some other glyph.
  if (glyph > 0xFFFF) return Error::None;
  const uint16_t g16 = static_cast<uint16_t>(glyph);
  platform::text::Rect r;
  face.font->boundingRectsForGlyphs({&g16, 1}, {&r, 1});
  const bool color = isColorGlyph(face, glyph);
  const bool all_color = face.color && (face.color->sbix || face.color->colr);
  double stroke = 0;
  // The stroke straddles the outline, so the box grows by half of it on each side. This must
  // precede place(), which has to fit the emboldened box.
  if (face.synthetic_bold && !all_color) {
    stroke = *face.synthetic_bold;
    r.width += stroke, r.height += stroke, r.x -= stroke / 2, r.y -= stroke / 2;
  }
  if (r.width < 0.25 || r.height < 0.25) return Error::None;

  const platform::text::Rect p = place(face, all_color, r, o);
  const uint32_t pad = o.thicken && !all_color ? 2 : 0;
  const double frac_x = p.x - std::floor(p.x), frac_y = p.y - std::floor(p.y);
  // The fraction lost by flooring the origin is added before rounding up. With p.x = 0.6 and width
  // 7.5, 8.1 needs 9 columns; rounding the width alone would give 8 and clip the right edge.
  const double wd = pad + std::ceil(p.width + frac_x), hd = pad + std::ceil(p.height + frac_y);
  // Written as a negated test so that NaN also ends here, before the casts to integers.
  if (!(wd >= 1 && hd >= 1)) return Error::None;
  // A glyph larger than the largest atlas can never be placed.
  if (wd > Atlas::kMaxSize || hd > Atlas::kMaxSize) return Error::AtlasFull;
  const uint32_t width = static_cast<uint32_t>(wd), height = static_cast<uint32_t>(hd);
  const uint32_t depth = color ? 4 : 1;
  if (depth != atlas.depth()) {
    log::warn("font_face", "font atlas color depth doesn't equal font color depth atlas=", atlas.depth(),
              " font=", depth);
    return Error::InvalidAtlasFormat;
  }

  std::vector<uint8_t> pixels;
  try {
    pixels.assign(size_t{width} * height * depth, 0);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  platform::text::GlyphDrawing d;
  const double sx = p.width / r.width, sy = p.height / r.height;
  // Scales the measured box to the placed one and moves its corner to the fraction plus half the
  // padding. Unscaled, r.x = 1.25 with frac_x = 0.5 and no padding gives a shift of -0.75, and
  // 1.25 lands on 0.5.
  d.transform = {sx, 0, 0, sy, frac_x + pad / 2.0 - r.x * sx, frac_y + pad / 2.0 - r.y * sy};
  d.color = color;
  if (stroke > 0) {
    d.stroke_x = stroke * sx, d.stroke_y = stroke * sy;
  } else if (o.thicken && !color) {
    // Thickening darkens thin strokes the way smoothed text does: a dilation of up to one pixel,
    // by the strength asked for.
    d.stroke_x = d.stroke_y = o.thicken_strength / 255.0;
  }
  if (!platform::text::drawGlyph(*face.font, glyph, d, pixels, width, height)) return Error::GlyphDrawingFailed;

  AtlasRegion region;
  if (Error e = atlas.reserve(width, height, region); e != Error::None) return e;
  atlas.set(region, pixels);
  // offset_x is the image's left edge and offset_y its top edge, measured up from the cell's
  // bottom. Half the padding is taken off both, so thickening leaves the letter itself in place.
  out = {width,
         height,
         static_cast<int32_t>(std::floor(p.x)) - static_cast<int32_t>(pad / 2),
         static_cast<int32_t>(std::floor(p.y)) - static_cast<int32_t>(pad / 2) + static_cast<int32_t>(height),
         region.x,
         region.y};
  return Error::None;
}
}  // namespace

Error renderGlyphIntoAtlas(Collection& collection, Atlas& atlas, FontIndex index, uint32_t glyph,
                           const RenderOptions& options, Glyph& out) {
  if (index.special()) {
    if (atlas.format() != AtlasFormat::grayscale) return Error::SpriteDrawingFailed;
    return renderSpriteGlyph(atlas, glyph, options, out);
  }
  Face* face = nullptr;
  if (Error e = collection.getFaceByIndex(index, face); e != Error::None) return e;
  return renderFontGlyph(*face, atlas, glyph, options, out);
}

}  // namespace corvath::font
