#include "core/font/glyph_render.h"

#include "core/font/sprite/sprite_glyph.h"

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
}  // namespace

Error renderGlyphIntoAtlas(Collection& collection, Atlas& atlas, FontIndex index, uint32_t glyph,
                           const RenderOptions& options, Glyph& out) {
  if (index.special()) {
    if (atlas.format() != AtlasFormat::grayscale) return Error::SpriteDrawingFailed;
    return renderSpriteGlyph(atlas, glyph, options, out);
  }
  Face* face = nullptr;
  if (Error e = collection.getFaceByIndex(index, face); e != Error::None) return e;
  return Error::FontGlyphRenderingUnavailable;
}

}  // namespace corvath::font
