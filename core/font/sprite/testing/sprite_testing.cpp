#include "core/font/sprite/testing/sprite_testing.h"

#include <sstream>

#include "core/font/sprite/sprite_face.h"
#include "core/font/sprite/sprite_glyph.h"
#include "core/raster/testing/image.h"

namespace corvath::font::sprite::testing {

Metrics cell(uint32_t w, uint32_t h, uint32_t t) {
  Metrics m;
  m.cell_width = w;
  m.cell_height = h;
  m.underline_position = h >= 2 ? h - 2 : 0;
  m.underline_thickness = t;
  m.strikethrough_position = h / 2;
  m.strikethrough_thickness = t;
  m.overline_position = 0;
  m.overline_thickness = t;
  m.box_thickness = t;
  m.cursor_thickness = t;
  m.cursor_height = h;
  return m;
}

Canvas draw(uint32_t cp, const Metrics& m, uint32_t cells) {
  Canvas c;
  const DrawFn fn = SpriteFace::drawFnFor(cp);
  EXPECT_NE(fn, nullptr) << std::hex << cp;
  if (fn == nullptr) return c;
  const Error e = drawSpriteCanvas(fn, cp, m, cells, c);
  EXPECT_EQ(e, Error::None) << std::hex << cp << " " << raster::errorName(e);
  return c;
}

::testing::AssertionResult coveredExactly(const Canvas& c, std::initializer_list<Box> boxes) {
  const int64_t w = c.surface.width(), h = c.surface.height();
  std::ostringstream diff;
  int mismatches = 0;
  for (int64_t sy = 0; sy < h; ++sy) {
    for (int64_t sx = 0; sx < w; ++sx) {
      const int64_t x = sx - c.padding_x, y = sy - c.padding_y;
      uint8_t want = 0;
      for (const Box& b : boxes) {
        if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) want = b.alpha;
      }
      const uint8_t got = c.surface.bytes()[sy * w + sx];
      if (got != want && ++mismatches <= 8) {
        diff << "  (" << x << ", " << y << "): want " << int(want) << ", got " << int(got) << "\n";
      }
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " pixels differ (cell coordinates):\n"
                                       << diff.str() << picture(c);
}

std::string picture(const Canvas& c) { return raster::testing::picture(c.surface); }

size_t coveredCount(const Canvas& c) {
  size_t n = 0;
  for (size_t i = 0; i < c.surface.byteSize(); ++i) n += c.surface.bytes()[i] != 0;
  return n;
}

}  // namespace corvath::font::sprite::testing
